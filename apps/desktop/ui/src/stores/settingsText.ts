// Settings values travel as JSON text. Writers send the exact forms the settings command
// accepts; readers accept both the quoted and the bare form.

import type { Locale } from "../i18n";

export type Theme = "system" | "light" | "dark";

/** The word in double quotes, as JSON text. */
export function jsonQuote(word: string): string {
  return JSON.stringify(word);
}

export function themeFromSetting(text: string | null | undefined): Theme {
  switch (text) {
    case '"light"':
    case "light":
      return "light";
    case '"dark"':
    case "dark":
      return "dark";
    default:
      return "system";
  }
}

export function langFromSetting(text: string | null | undefined): Locale {
  return text === '"pt-br"' || text === "pt-br" || text === "pt-BR" ? "pt-BR" : "en";
}

export function langToSetting(locale: Locale): string {
  return locale === "pt-BR" ? '"pt-br"' : '"en"';
}

export function flagFromSetting(text: string | null | undefined): boolean {
  return text === "true" || text === '"true"';
}
