/** Longest latest line a card shows. */
export const LATEST_LINE_MAX = 120;

/**
 * The line a bytes chunk leaves on its card: its last part that is not blank, cut to 120
 * characters and otherwise kept as it is; null when every part is blank (the card keeps its
 * previous line). Lines are not joined across chunks.
 */
export function latestLineOf(data: string): string | null {
  const parts = data.split("\n").filter((part) => part.trim() !== "");
  const last = parts.at(-1);
  return last === undefined ? null : last.slice(0, LATEST_LINE_MAX);
}
