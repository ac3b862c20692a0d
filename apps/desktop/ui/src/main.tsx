// The stylesheet stays with the entry so the start page links it: the boot surface that
// index.html carries is styled from the first frame.
import "./styles/index.css";
import { applyThemeClass, resolveTheme } from "./theme/applyTheme";

// The frame before the application runs follows the desktop's light or dark, as the
// application's own first render does until the stored theme is read.
const systemDark = window.matchMedia("(prefers-color-scheme: dark)").matches;
applyThemeClass(document.documentElement, resolveTheme("system", systemDark));

// Parsing and running the application takes longer than a frame, so it starts only after
// the boot surface has been painted (the task after the next frame).
requestAnimationFrame(() => {
  setTimeout(() => {
    void import("./startApp");
  }, 0);
});
