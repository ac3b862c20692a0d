import { useEffect, useRef, useState } from "react";
import { cloudSyncStatus } from "../../api/directCalls";
import { subscribe } from "../../api/subscribe";
import type { SyncStatus } from "../../types/records";
import { usePolling } from "../usePolling";
import { INITIAL_SYNC_STATUS } from "./syncStatusView";

export const SYNC_STATUS_POLL_MS = 5000;

/**
 * The sync record from the change event and a 5 s poll. A poll answer asked before the
 * latest event is stale by construction and is dropped, so a slow poll cannot undo a change.
 */
export function useSyncStatus(): SyncStatus {
  const [status, setStatus] = useState<SyncStatus>(INITIAL_SYNC_STATUS);
  const eventCount = useRef(0);

  useEffect(
    () =>
      subscribe<SyncStatus>("cloud_sync_status_changed", (next) => {
        eventCount.current += 1;
        setStatus(next);
      }),
    [],
  );

  usePolling((isActive) => {
    const askedAt = eventCount.current;
    cloudSyncStatus().then(
      (answer) => {
        if (isActive() && answer && askedAt === eventCount.current) setStatus(answer);
      },
      (error: unknown) => console.warn("sync-status-badge: cloud_sync_status failed", error),
    );
  }, SYNC_STATUS_POLL_MS);

  return status;
}
