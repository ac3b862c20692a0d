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
    let theme: Theme = "system";
    let locale: Locale = "en";
    try {
      theme = themeFromSetting(await commandClient.settingsGet("theme"));
    } catch (error) {
      console.warn("ui.hydrate: settings_get(theme) failed", error);
    }
    try {
      locale = langFromSetting(await commandClient.settingsGet("lang"));
    } catch (error) {
      console.warn("ui.hydrate: settings_get(lang) failed", error);
    }
    set({ theme, locale, hydrated: true });
    await changeLanguage(locale);
  },
}));
