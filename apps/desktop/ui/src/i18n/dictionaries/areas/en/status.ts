// The footer's MCP and cloud-sync badges.

export const mcpStatusEn = {
  healthy: "MCP",
  degraded: "MCP · degraded",
  offline: "MCP · offline",
  starting: "MCP · starting…",
  detail_heading: "MCP server",
  detail_uptime: "Uptime: {{duration}}",
  detail_tools_one: "{{count}} tool available",
  detail_tools_other: "{{count}} tools available",
  detail_last_call: "Last call: {{relativeTime}}",
  view_log: "View log",
  edit_config: "Edit configuration",
  aria_label: "MCP server status",
};

export const CANONICAL_SYNC_KEYS = "sync_status_synced sync_status_syncing sync_status_offline sync_status_conflict";

export const syncStatusEn = {
  synced: "Synced",
  syncing: "Syncing…",
  offline: "Offline",
  conflict: "Conflicts resolved",
  tooltip_template: "Last sync: {{last_sync}} • {{conflicts}}",
  tooltip_never: "never",
  tooltip_conflict_count_zero: "no conflicts",
  tooltip_conflict_count_one: "{{count}} conflict",
  tooltip_conflict_count_other: "{{count}} conflicts",
  aria_label: "Sync status: {{state}}; last sync {{last_sync}}; {{conflicts}}",
  // Shown nowhere; the same plain text in every language.
  _canonical_keys: CANONICAL_SYNC_KEYS,
};
