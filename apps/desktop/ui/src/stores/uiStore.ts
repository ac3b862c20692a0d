import { create } from "zustand";
import { commandClient } from "../api/commandClient";
import { changeLanguage, type Locale } from "../i18n";
import { jsonQuote, langFromSetting, langToSetting, themeFromSetting, type Theme } from "./settingsText";

export interface UiState {
  theme: Theme;
  locale: Locale;
  sidebarCollapsed: boolean;
  commandPaletteOpen: boolean;
  hydrated: boolean;
  setTheme: (theme: Theme) => Promise<void>;
  setLocale: (locale: Locale) => Promise<void>;
  toggleSidebar: () => void;
  setCommandPaletteOpen: (open: boolean) => void;
  hydrate: () => Promise<void>;
}

export const useUiStore = create<UiState>()((set, get) => ({
  theme: "system",
  locale: "en",
  sidebarCollapsed: false,
  commandPaletteOpen: false,
  hydrated: false,

  setTheme: async (theme) => {
    set({ theme });
    try {
      await commandClient.settingsSet("theme", jsonQuote(theme));
    } catch (error) {
      // The new theme stays applied for the rest of the run.
      console.warn("ui.setTheme: settings_set failed", error);
    }
  },

  setLocale: async (locale) => {
    set({ locale });
    await changeLanguage(locale);
    try {
      await commandClient.settingsSet("lang", langToSetting(locale));
    } catch (error) {
      console.warn("ui.setLocale: settings_set failed", error);
    }
  },

  toggleSidebar: () => set((s) => ({ sidebarCollapsed: !s.sidebarCollapsed })),
  setCommandPaletteOpen: (open) => set({ commandPaletteOpen: open }),

  hydrate: async () => {
    if (get().hydrated) return;
    // Both reads go out at once (theme first); a failed one leaves its default.
    const [theme, locale] = await Promise.all([
      commandClient.settingsGet("theme").then(themeFromSetting, (error: unknown): Theme => {
        console.warn("ui.hydrate: settings_get(theme) failed", error);
        return "system";
      }),
      commandClient.settingsGet("lang").then(langFromSetting, (error: unknown): Locale => {
        console.warn("ui.hydrate: settings_get(lang) failed", error);
        return "en";
      }),
    ]);
    set({ theme, locale, hydrated: true });
    await changeLanguage(locale);
  },
}));
