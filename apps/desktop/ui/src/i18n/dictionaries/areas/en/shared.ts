// Texts shared across screens: empty states, toasts, common buttons, navigation, footer.

export const emptyStateEn = {
  no_projects_heading: "No projects yet",
  no_projects_cta: "Register a project",
  no_squads_heading: "Run your first Squad",
  no_squads_cta: "Create a Squad",
  no_cost_data_heading: "No agent runs yet",
  no_cost_data_cta: "Create a Squad",
  no_byok_heading: "No provider keys yet",
  no_byok_cta: "Add a provider key",
  mcp_down_heading: "The MCP server is not running",
  mcp_down_cta: "Restart the MCP server",
  no_conflicts_heading: "No conflicts predicted",
  no_decisions_heading: "No decisions recorded yet",
  no_decisions_body: "Agents record their decisions here as they work through their tasks.",
};

export const toastEn = {
  squad_completed: "Squad {{squadName}} completed",
  settings_saved: "Settings saved",
  pr_opened_one: "{{count}} pull request opened: {{prUrl}}",
  pr_opened_other: "{{count}} pull requests opened",
  auto_update_downloaded: "Zelk {{version}} downloaded. Restart to update.",
  mcp_server_restarted: "MCP server restarted",
  branch_protection_notice: "{{branch}} is protected, so the change was opened as a pull request.",
  task_discarded: "Task {{taskName}} discarded",
  byok_removed: "BYOK key removed",
  squad_launch_failed: "Could not launch the Squad: {{reason}}",
  quick_mode_auto_approved_title: "Quick Mode auto-approved: {{summary}}",
  quick_mode_undo_action: "Undo",
  quick_mode_undo_countdown: "Undo ({{seconds}}s)",
  quick_mode_undo_expired: "Too late to undo.",
  quick_mode_undo_applied: "Change undone.",
  quick_mode_undo_failed: "Could not undo: {{reason}}",
  quick_mode_deny_blocked: "Needs your approval: {{pattern}} is never auto-approved.",
  area_aria: "Notifications",
};

export const commonEn = {
  cancel: "Cancel",
  ok: "OK",
  loading: "Loading…",
  saving: "Saving…",
  retry: "Retry",
  close: "Close",
  back: "Back",
  next: "Next",
  maybe_later: "Maybe later",
  yes: "Yes",
  no: "No",
  open: "Open",
  busy_try_again: "zelk is busy, try again",
};

export const navEn = {
  projects: "Projects",
  cost_analytics: "Cost analytics",
  settings: "Settings",
  help: "Help",
  self_host_link: "Self-host Zelk",
  new_project_aria: "Register a new project",
  collapse_sidebar_aria: "Collapse sidebar",
  expand_sidebar_aria: "Expand sidebar",
  brand_aria: "Zelk — home",
};

export const footerEn = {
  branch_separator: "·",
  telemetry_queue_zero: "No telemetry events queued",
  telemetry_queue_one: "{{count}} telemetry event queued",
  telemetry_queue_other: "{{count}} telemetry events queued",
};
