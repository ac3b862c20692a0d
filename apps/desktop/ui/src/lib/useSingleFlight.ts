import { useCallback, useRef, useState } from "react";

export type RunOnce = <T>(action: () => Promise<T>) => Promise<T | undefined>;

/**
 * Runs one action at a time: a call made while another runs is dropped (resolves to
 * undefined). The guard is a ref, set before the first await, so a second click that
 * arrives before React has re-rendered the disabled button is dropped too. `busy` is the
 * same flag for rendering.
 */
export function useSingleFlight(): [busy: boolean, run: RunOnce] {
  const running = useRef(false);
  const [busy, setBusy] = useState(false);
  const run = useCallback<RunOnce>(async (action) => {
    if (running.current) return undefined;
    running.current = true;
    setBusy(true);
    try {
      return await action();
    } finally {
      running.current = false;
      setBusy(false);
    }
  }, []);
  return [busy, run];
}

/** The same guard per key (one provider's test, one row's save), for lists of rows. */
export function useSingleFlightByKey<K>(): [busy: (key: K) => boolean, run: <T>(key: K, action: () => Promise<T>) => Promise<T | undefined>] {
  const running = useRef(new Set<K>());
  const [, setVersion] = useState(0);
  const bump = () => setVersion((v) => v + 1);
  const run = useCallback(async <T>(key: K, action: () => Promise<T>): Promise<T | undefined> => {
    if (running.current.has(key)) return undefined;
    running.current.add(key);
    bump();
    try {
      return await action();
    } finally {
      running.current.delete(key);
      bump();
    }
  }, []);
  const busy = useCallback((key: K) => running.current.has(key), []);
  return [busy, run];
}
