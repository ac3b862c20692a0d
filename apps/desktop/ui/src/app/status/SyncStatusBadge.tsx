import { useTranslation } from "react-i18next";
import { formatSyncRelativeTime } from "../../i18n/format";
import { StatusBadge } from "./StatusBadge";
import { syncStatusView } from "./syncStatusView";
import { useSyncStatus } from "./useSyncStatus";

export function SyncStatusBadge() {
  const { t, i18n } = useTranslation();
  const status = useSyncStatus();
  const view = syncStatusView(status.state);
  const label = t(view.labelKey);
  const lastSync = status.last_sync_ms
    ? formatSyncRelativeTime(status.last_sync_ms, Date.now(), i18n.language)
    : t("apps.desktop.sync_status.tooltip_never");
  const conflicts = t("apps.desktop.sync_status.tooltip_conflict_count", { count: status.conflict_count });
  return (
    // A status role is a polite live region; atomic so the whole new state is read out.
    <StatusBadge
      role="status"
      aria-live="polite"
      aria-atomic="true"
      data-testid="sync-status"
      data-state={status.state}
      variant={view.variant}
      pulse={view.pulse}
      label={label}
      title={t("apps.desktop.sync_status.tooltip_template", { last_sync: lastSync, conflicts })}
      aria-label={t("apps.desktop.sync_status.aria_label", {
        state: label,
        last_sync: lastSync,
        conflicts,
      })}
    />
  );
}
