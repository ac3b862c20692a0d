import { useEffect, useState } from "react";
import { commandClient } from "../../api/commandClient";

/** An id no task has: pausing it succeeds only where pausing works at all. */
export const PAUSE_PROBE_ID = "00000000000000000000000000";

export interface PauseProbe {
  /** The answer once known, else undefined. */
  known(): boolean | undefined;
  /** The answer; the first caller starts the one probe, later callers share it. */
  ask(): Promise<boolean>;
}

export function createPauseProbe(pause: (id: string) => Promise<unknown>): PauseProbe {
  let value: boolean | undefined;
  let inFlight: Promise<boolean> | undefined;
  return {
    known: () => value,
    ask() {
      if (value !== undefined) return Promise.resolve(value);
      inFlight ??= pause(PAUSE_PROBE_ID).then(
        () => true,
        () => false,
      ).then((supported) => {
        value = supported;
        return supported;
      });
      return inFlight;
    },
  };
}

// One probe for the life of the page: reopening the board does not ask again.
const pageProbe = createPauseProbe((id) => commandClient.taskPause(id));

/** Whether pause and resume are supported; false until the probe has answered. */
export function usePauseSupport(probe: PauseProbe = pageProbe): boolean {
  const [supported, setSupported] = useState(() => probe.known() ?? false);
  useEffect(() => {
    let active = true;
    void probe.ask().then((value) => {
      if (active) setSupported(value);
    });
    return () => {
      active = false;
    };
  }, [probe]);
  return supported;
}
