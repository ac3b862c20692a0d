import i18next, { type FormatterModule } from "i18next";
import { initReactI18next } from "react-i18next";
import { en } from "./dictionaries/en";
import { ptBR } from "./dictionaries/ptBR";

export type Locale = "en" | "pt-BR";

export const LOCALES: readonly Locale[] = ["en", "pt-BR"];

/** An interface code from a page parameter or a browser language tag; anything unknown is English. */
export function localeFromTag(tag: string | null | undefined): Locale {
  return tag?.toLowerCase() === "pt-br" ? "pt-BR" : "en";
}

/** The language before the stored preference is read: `?lang=` first, then the web view's own. */
export function initialLocale(search: string, preferred: string | undefined): Locale {
  const fromQuery = new URLSearchParams(search).get("lang");
  return localeFromTag(fromQuery ?? preferred);
}

// No formats are defined: a `{{name,format}}` placeholder is left in the text exactly as written.
const noFormats: FormatterModule = {
  type: "formatter",
  init: () => undefined,
  format: (value, format) => (format ? undefined : value),
  add: () => undefined,
  addCached: () => undefined,
};

// One translation instance for the whole page, ready before the first render.
export const i18n = i18next.createInstance();

void i18n
  .use(noFormats)
  .use(initReactI18next)
  .init({
    resources: { en: { translation: en }, "pt-BR": { translation: ptBR } },
    lng: initialLocale(
      typeof window === "undefined" ? "" : window.location.search,
      typeof navigator === "undefined" ? undefined : navigator.language,
    ),
    fallbackLng: "en",
    ns: ["translation"],
    defaultNS: "translation",
    initAsync: false,
    // React escapes rendered text itself.
    interpolation: { escapeValue: false },
    // A placeholder with no value stays visible, braces included.
    missingInterpolationHandler: (_text, match) => match[0],
    react: { useSuspense: false },
  });

function followDocumentLanguage(lng: string): void {
  if (typeof document !== "undefined") document.documentElement.lang = lng;
}
followDocumentLanguage(i18n.language);
i18n.on("languageChanged", followDocumentLanguage);

export async function changeLanguage(locale: Locale): Promise<void> {
  await i18n.changeLanguage(locale);
}
