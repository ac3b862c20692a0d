import { useEffect, type ReactNode } from "react";
import { useUiStore } from "../stores/uiStore";
import { applyThemeClass, resolveTheme } from "../theme/applyTheme";

const DARK_QUERY = "(prefers-color-scheme: dark)";

/** Keeps the root element's light/dark class in step with the preference and, for system, the desktop. */
export function ThemeProvider({ children }: { children: ReactNode }) {
  const theme = useUiStore((s) => s.theme);

  useEffect(() => {
    const root = document.documentElement;
    if (theme !== "system") {
      applyThemeClass(root, resolveTheme(theme, false));
      return;
    }
    const media = window.matchMedia(DARK_QUERY);
    const apply = () => applyThemeClass(root, resolveTheme("system", media.matches));
    apply();
    media.addEventListener("change", apply);
    return () => media.removeEventListener("change", apply);
  }, [theme]);

  return <>{children}</>;
}
