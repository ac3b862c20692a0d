// The always-manual actions (the command-risk check's rule names, in its order) and the
// announced deploy targets, each with its text key.

export const QUICK_MODE_DENY_RULES = [
  "file_delete",
  "force_push",
  "rebase",
  "reset_hard",
  "migrations_write",
  "pkg_install_global",
  "pkg_install_with_hooks",
  "sudo",
  "admin_windows",
] as const;

export const denyRuleKey = (rule: (typeof QUICK_MODE_DENY_RULES)[number]) =>
  `apps.desktop.settings.quick_mode_deny_${rule}`;

export const DEPLOY_TARGETS = [
  { id: "vercel", labelKey: "apps.desktop.settings.quick_mode_deploy_vercel" },
  { id: "cf_pages", labelKey: "apps.desktop.settings.quick_mode_deploy_cf_pages" },
  { id: "flyio", labelKey: "apps.desktop.settings.quick_mode_deploy_flyio" },
] as const;
