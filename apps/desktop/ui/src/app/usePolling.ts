import { useEffect, useRef } from "react";

/**
 * Calls `tick` at mount and then every `periodMs` until unmount. `tick` gets an `isActive`
 * probe so answers that arrive after unmount can be dropped.
 */
export function usePolling(tick: (isActive: () => boolean) => void, periodMs: number): void {
  const tickRef = useRef(tick);
  tickRef.current = tick;
  useEffect(() => {
    let active = true;
    const isActive = () => active;
    tickRef.current(isActive);
    const timer = window.setInterval(() => tickRef.current(isActive), periodMs);
    return () => {
      active = false;
      window.clearInterval(timer);
    };
  }, [periodMs]);
}
