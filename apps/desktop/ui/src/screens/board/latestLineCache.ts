import { createContext, useContext } from "react";

/**
 * The latest line of each task for as long as the board is shown. A card that moves to
 * another column is mounted afresh there; it starts from the line it showed before.
 */
export type LatestLineCache = Map<string, string>;

export const LatestLineContext = createContext<LatestLineCache | null>(null);

export function useLatestLineCache(): LatestLineCache | null {
  return useContext(LatestLineContext);
}
