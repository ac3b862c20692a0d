import type { StatusVariant } from "./StatusBadge";

export interface StatusView {
  variant: StatusVariant;
  /** Dictionary key of the label. */
  labelKey: string;
}

export function mcpStatusView(health: string): StatusView {
  switch (health) {
    case "running":
      return { variant: "success", labelKey: "apps.desktop.mcp_status.healthy" };
    case "degraded":
      return { variant: "warning", labelKey: "apps.desktop.mcp_status.degraded" };
    case "failed":
    case "stopped":
      return { variant: "destructive", labelKey: "apps.desktop.mcp_status.offline" };
    default:
      return { variant: "muted", labelKey: "apps.desktop.mcp_status.starting" };
  }
}
