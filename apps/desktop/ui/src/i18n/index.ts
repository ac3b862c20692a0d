import i18next from "i18next";

export type Locale = "en" | "pt-BR";

// One translation instance for the whole page. Dictionaries are registered by the
// screens' localisation; stores only switch the language.
export const i18n = i18next.createInstance();

void i18n.init({
  resources: { en: { translation: {} }, "pt-BR": { translation: {} } },
  lng: "en",
  fallbackLng: "en",
  // React escapes rendered text itself.
  interpolation: { escapeValue: false },
});

export async function changeLanguage(locale: Locale): Promise<void> {
  await i18n.changeLanguage(locale);
}
