import type { Theme } from "../stores/settingsText";

export type ResolvedTheme = "light" | "dark";

export function resolveTheme(theme: Theme, systemPrefersDark: boolean): ResolvedTheme {
  if (theme === "system") return systemPrefersDark ? "dark" : "light";
  return theme;
}

/** Puts exactly one of "light" and "dark" on the root element. */
export function applyThemeClass(root: HTMLElement, resolved: ResolvedTheme): void {
  root.classList.remove(resolved === "dark" ? "light" : "dark");
  root.classList.add(resolved);
}
