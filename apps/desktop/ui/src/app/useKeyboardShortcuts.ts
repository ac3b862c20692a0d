import { useEffect } from "react";
import { isModalOpen } from "../components/ui/modalLayer";
import { useUiStore } from "../stores/uiStore";
import { THEME_CYCLE, isApplePlatform, shortcutFor } from "./shortcuts";

function platformName(): string {
  const data = (navigator as Navigator & { userAgentData?: { platform?: string } }).userAgentData;
  return data?.platform || navigator.platform || "";
}

/**
 * The application-wide shortcuts, one key-down listener on the window. Navigation sets the
 * hash directly so it works outside the frame and before the router is shown.
 */
export function useKeyboardShortcuts(): void {
  useEffect(() => {
    const apple = isApplePlatform(platformName());
    const onKeyDown = (e: KeyboardEvent) => {
      const ui = useUiStore.getState();
      const action = shortcutFor(e, apple, ui.commandPaletteOpen, isModalOpen());
      if (!action) return;
      e.preventDefault();
      switch (action.kind) {
        case "openPalette":
          ui.setCommandPaletteOpen(true);
          break;
        case "closePalette":
          ui.setCommandPaletteOpen(false);
          break;
        case "settings":
          window.location.hash = "/settings";
          break;
        case "cycleTheme":
          void ui.setTheme(THEME_CYCLE[ui.theme]);
          break;
      }
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);
}
