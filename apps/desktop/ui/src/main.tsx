// The stylesheet stays with the entry so the start page links it: the boot surface that
// index.html carries is styled from the first frame.
import "./styles/index.css";
import { applyThemeClass, resolveTheme } from "./theme/applyTheme";

// The frame before the application runs follows the desktop's light or dark, as the
// application's own first render does until the stored theme is read.
const systemDark = window.matchMedia("(prefers-color-scheme: dark)").matches;
applyThemeClass(document.documentElement, resolveTheme("system", systemDark));

let started = false;
function start(): void {
  if (started) return;
  started = true;
  // A chunk that cannot load leaves the boot surface up; the reason goes to the log.
  import("./startApp").catch((error: unknown) => console.error("start: the application did not load", error));
}

// Parsing and running the application takes longer than a frame, so it starts only after
// the boot surface has been painted (the task after the next frame). A view that is not
// shown draws no frames, so a timer starts it all the same.
requestAnimationFrame(() => setTimeout(start, 0));
setTimeout(start, 200);
