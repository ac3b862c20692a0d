import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { subscribe } from "../../api/subscribe";
import type { McpHealth } from "../../types/records";
import { StatusBadge } from "./StatusBadge";
import { mcpStatusView } from "./mcpStatusView";

/** Follows `mcp:health` from mount on; it never asks for the current state. */
export function McpStatusBadge() {
  const { t } = useTranslation();
  const [health, setHealth] = useState<McpHealth | string>("stopped");
  useEffect(() => subscribe<McpHealth>("mcp:health", setHealth), []);
  const view = mcpStatusView(health);
  return (
    <StatusBadge
      role="status"
      aria-label={t("apps.desktop.mcp_status.aria_label")}
      data-testid="mcp-status"
      variant={view.variant}
      label={t(view.labelKey)}
    />
  );
}
