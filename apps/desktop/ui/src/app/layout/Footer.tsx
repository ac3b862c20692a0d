import { useState } from "react";
import { useTranslation } from "react-i18next";
import { commandClient } from "../../api/commandClient";
import { useProjectsStore } from "../../stores/projectsStore";
import { McpStatusBadge } from "../status/McpStatusBadge";
import { SyncStatusBadge } from "../status/SyncStatusBadge";
import { usePolling } from "../usePolling";
import { APP_VERSION } from "../version";

export const TELEMETRY_QUEUE_POLL_MS = 10_000;

/** The queue text is picked from the count here, not by the plural rules. */
export function telemetryQueueKey(count: number): string {
  if (count === 0) return "apps.desktop.footer.telemetry_queue_zero";
  if (count === 1) return "apps.desktop.footer.telemetry_queue_one";
  return "apps.desktop.footer.telemetry_queue_other";
}

function useTelemetryQueueSize(): number {
  const [count, setCount] = useState(0);
  usePolling((isActive) => {
    commandClient.telemetryQueueSize().then(
      (n) => {
        if (isActive() && typeof n === "number" && Number.isFinite(n)) setCount(n);
      },
      (error: unknown) => console.warn("footer: telemetry_queue_size failed", error),
    );
  }, TELEMETRY_QUEUE_POLL_MS);
  return count;
}

export function Footer() {
  const { t } = useTranslation();
  const queued = useTelemetryQueueSize();
  const project = useProjectsStore((s) => s.projects.find((p) => p.id === s.selectedProjectId));
  return (
    <footer
      className="flex h-8 shrink-0 items-center justify-between gap-4 border-t px-3 text-xs text-muted-foreground tabular-nums"
      data-testid="footer"
    >
      <div className="flex shrink-0 items-center gap-3 whitespace-nowrap">
        <McpStatusBadge />
        <SyncStatusBadge />
      </div>
      {/* The project's name alone: no record carries a branch to show after a separator. A
          long name is cut with an ellipsis, so the badges on either side keep their line. */}
      <div className="min-w-0 flex-1 truncate text-center" data-testid="footer-project" title={project?.name}>
        {project ? project.name : null}
      </div>
      <div className="flex shrink-0 items-center gap-3 whitespace-nowrap">
        <span data-testid="footer-version">{t("apps.desktop.app.version_label", { version: APP_VERSION })}</span>
        <span data-testid="footer-telemetry">{t(telemetryQueueKey(queued), { count: queued })}</span>
      </div>
    </footer>
  );
}
