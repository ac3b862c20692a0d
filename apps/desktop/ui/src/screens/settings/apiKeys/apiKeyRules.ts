export const API_KEY_NAME_MAX = 100;
export const REVEAL_DISMISS_DELAY_MS = 3000;

/** The panel's language: only an exact `pt-BR` counts as Portuguese. */
export type PanelLocale = "en" | "pt-BR";
export const panelLocale = (language: string | undefined): PanelLocale =>
  language === "pt-BR" ? "pt-BR" : "en";

export const REVOKE_VERBS: Record<PanelLocale, string> = { en: "REVOKE", "pt-BR": "REVOGAR" };

export const revokePhrase = (locale: PanelLocale, name: string) => `${REVOKE_VERBS[locale]} ${name}`;

export type NameCheck = { ok: true; name: string } | { ok: false; reason: "empty" | "too_long" };

export function validateApiKeyName(text: string): NameCheck {
  const name = text.trim();
  if (name === "") return { ok: false, reason: "empty" };
  // Counted in characters, not UTF-16 units, as the native side counts them.
  if ([...name].length > API_KEY_NAME_MAX) return { ok: false, reason: "too_long" };
  return { ok: true, name };
}

// The maker's web site; a build may point it elsewhere.
const SITE_URL: string = import.meta.env.VITE_ZELK_SITE_URL ?? "https://zelk.dev";

export const apiKeysPageUrl = (locale: PanelLocale) =>
  `${SITE_URL.replace(/\/+$/, "")}/${locale}/account/api-keys`;

/** The accessible name of the key box: its first 16 characters and an ellipsis. */
export const keyBoxLabel = (key: string) => `${key.slice(0, 16)}…`;

/** Writes to the web view's clipboard; false when it has none or the write fails. */
export async function copyToClipboard(text: string): Promise<boolean> {
  try {
    if (!navigator.clipboard?.writeText) return false;
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}
