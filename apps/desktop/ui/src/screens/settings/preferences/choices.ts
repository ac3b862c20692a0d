import type { Locale } from "../../../i18n";
import type { Theme } from "../../../stores/settingsText";

export const THEME_CHOICES: ReadonlyArray<{ value: Theme; labelKey: string }> = [
  { value: "system", labelKey: "apps.desktop.settings.appearance_theme_system" },
  { value: "light", labelKey: "apps.desktop.settings.appearance_theme_light" },
  { value: "dark", labelKey: "apps.desktop.settings.appearance_theme_dark" },
];

export const LANGUAGE_CHOICES: ReadonlyArray<{ value: Locale; labelKey: string }> = [
  { value: "en", labelKey: "apps.desktop.settings.language_en" },
  { value: "pt-BR", labelKey: "apps.desktop.settings.language_pt_br" },
];
