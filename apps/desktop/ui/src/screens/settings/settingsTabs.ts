// The settings page's tabs, in display order; the first is shown when the page opens.

export const SETTINGS_TABS = [
  { id: "byok", labelKey: "apps.desktop.settings.tab_providers" },
  { id: "quick_mode", labelKey: "apps.desktop.settings.tab_quick_mode" },
  { id: "appearance", labelKey: "apps.desktop.settings.tab_appearance" },
  { id: "language", labelKey: "apps.desktop.settings.tab_language" },
  { id: "telemetry", labelKey: "apps.desktop.settings.tab_telemetry" },
  { id: "hooks", labelKey: "apps.desktop.settings.tab_hooks" },
  { id: "templates", labelKey: "apps.desktop.settings.tab_templates" },
  { id: "api_keys", labelKey: "apps.desktop.settings.tab_api_keys" },
] as const;

export type SettingsTabId = (typeof SETTINGS_TABS)[number]["id"];

export const tabElementId = (id: SettingsTabId) => `settings-tab-${id}`;
export const panelElementId = (id: SettingsTabId) => `settings-panel-${id}`;
