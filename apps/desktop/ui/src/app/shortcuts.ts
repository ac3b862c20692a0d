import type { Theme } from "../stores/settingsText";

export const THEME_CYCLE: Record<Theme, Theme> = { system: "light", light: "dark", dark: "system" };

/** Command on Apple platforms, Control everywhere else. */
export function isApplePlatform(platformName: string): boolean {
  return /Mac|iP(hone|ad|od)/i.test(platformName);
}

const NON_TEXT_INPUTS = new Set(["checkbox", "radio", "button"]);

/** Fields where a typed character belongs to the field, not to a shortcut. */
export function isEditableTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target instanceof HTMLInputElement) return !NON_TEXT_INPUTS.has(target.type.toLowerCase());
  if (target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  return target.isContentEditable;
}

export type ShortcutAction =
  | { kind: "openPalette" }
  | { kind: "closePalette" }
  | { kind: "settings" }
  | { kind: "cycleTheme" };

export interface KeyPress {
  key: string;
  metaKey: boolean;
  ctrlKey: boolean;
  target: EventTarget | null;
}

/**
 * The action a key press stands for, or null; the first row that applies wins. While a
 * modal dialog is open (the palette is one) nothing but the palette's Escape applies, so
 * no shortcut navigates away from under a dialog.
 */
export function shortcutFor(
  e: KeyPress,
  apple: boolean,
  paletteOpen: boolean,
  modalOpen = false,
): ShortcutAction | null {
  const key = e.key.toLowerCase();
  if (modalOpen) return key === "escape" && paletteOpen ? { kind: "closePalette" } : null;
  const mod = apple ? e.metaKey : e.ctrlKey;
  if (mod && key === "k") return { kind: "openPalette" };
  if (mod && key === ",") return { kind: "settings" };
  if (mod && key === "d") return { kind: "cycleTheme" };
  if (key === "?" && !isEditableTarget(e.target)) return { kind: "settings" };
  if (key === "escape" && paletteOpen) return { kind: "closePalette" };
  return null;
}
