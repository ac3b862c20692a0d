import type { SyncStatus } from "../../types/records";
import type { StatusView } from "./mcpStatusView";

export const INITIAL_SYNC_STATUS: SyncStatus = {
  state: "offline",
  last_sync_ms: null,
  conflict_count: 0,
  outbox_size: 0,
};

export function syncStatusView(state: string): StatusView & { pulse: boolean } {
  switch (state) {
    case "synced":
      return { variant: "success", labelKey: "apps.desktop.sync_status.synced", pulse: false };
    case "syncing":
      return { variant: "muted", labelKey: "apps.desktop.sync_status.syncing", pulse: true };
    case "conflict":
      return { variant: "warning", labelKey: "apps.desktop.sync_status.conflict", pulse: false };
    default:
      return { variant: "muted", labelKey: "apps.desktop.sync_status.offline", pulse: false };
  }
}
