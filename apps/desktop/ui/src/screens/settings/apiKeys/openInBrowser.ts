import { open } from "../../../shell/plugins/shell";

/** The system browser through the shell; where that is refused, a new web-view window. */
export async function openInBrowser(url: string): Promise<void> {
  try {
    await open(url);
  } catch {
    console.warn("shell:open failed; falling back to window.open");
    window.open(url, "_blank");
  }
}
