import i18next, { type FormatterModule, type i18n as I18n, type Resource, type ThirdPartyModule } from "i18next";
import { initReactI18next } from "react-i18next";
import { en, type Dictionary } from "./dictionaries/en";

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

// English is the fallback and always there; another language's dictionary is its own
// chunk, parsed only once that language is chosen.
const otherDictionaries: Record<Exclude<Locale, "en">, () => Promise<Dictionary>> = {
  "pt-BR": () => import("./dictionaries/ptBR").then((m) => m.ptBR),
};

// One translation instance for the whole page, ready before the first render and
// registered with react-i18next so screens use useTranslation() directly.
export const i18n = createTranslator(
  { en: { translation: en } },
  initialLocale(
    typeof window === "undefined" ? "" : window.location.search,
    typeof navigator === "undefined" ? undefined : navigator.language,
  ),
  initReactI18next,
);

/** Makes the language's texts available; a no-op once they are. */
export async function loadDictionary(locale: Locale): Promise<void> {
  if (locale === "en" || i18n.hasResourceBundle(locale, "translation")) return;
  i18n.addResourceBundle(locale, "translation", await otherDictionaries[locale]());
}

function followDocumentLanguage(lng: string): void {
  if (typeof document !== "undefined") document.documentElement.lang = lng;
}
followDocumentLanguage(i18n.language);
i18n.on("languageChanged", followDocumentLanguage);

// Switches apply in the order asked, so a slower dictionary load never undoes a later choice.
let switching: Promise<void> = Promise.resolve();

export function changeLanguage(locale: Locale): Promise<void> {
  const next = switching.then(async () => {
    await loadDictionary(locale);
    await i18n.changeLanguage(locale);
  });
  switching = next.catch(() => undefined);
  return next;
}

// A page that starts in another language shows its texts as soon as they are parsed.
if (i18n.language !== "en") {
  changeLanguage(localeFromTag(i18n.language)).catch((error: unknown) => {
    console.error("i18n: the start language did not load", error);
  });
}
