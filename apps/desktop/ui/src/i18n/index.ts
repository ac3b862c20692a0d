import i18next, { type FormatterModule, type i18n as I18n, type Resource, type ThirdPartyModule } from "i18next";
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

/** A ready translation instance with this application's rules over the given dictionaries. */
export function createTranslator(resources: Resource, lng: string, binding?: ThirdPartyModule): I18n {
  const instance = i18next.createInstance().use(noFormats);
  if (binding) instance.use(binding);
  void instance.init({
    resources,
    lng,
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
  return instance;
}

// One translation instance for the whole page, ready before the first render and
// registered with react-i18next so screens use useTranslation() directly.
export const i18n = createTranslator(
  { en: { translation: en }, "pt-BR": { translation: ptBR } },
  initialLocale(
    typeof window === "undefined" ? "" : window.location.search,
    typeof navigator === "undefined" ? undefined : navigator.language,
  ),
  initReactI18next,
);

function followDocumentLanguage(lng: string): void {
  if (typeof document !== "undefined") document.documentElement.lang = lng;
}
followDocumentLanguage(i18n.language);
i18n.on("languageChanged", followDocumentLanguage);

export async function changeLanguage(locale: Locale): Promise<void> {
  await i18n.changeLanguage(locale);
}
