import { invoke, listen, loadDialog, loadOs, loadShellPlugin, type UnlistenFn } from "../shell";
import type { TaskStatus } from "../types/records";

// The shell's plugin clients are loaded on first use, each from a chunk of its own.

/** A directory chosen in the native picker, or null when cancelled. */
export async function pickDirectory(title: string): Promise<string | null> {
  const dialog = await loadDialog();
  const chosen = await dialog.open({ directory: true, multiple: false, title });
  return typeof chosen === "string" ? chosen : null;
}

/** Where to write a cost CSV, starting at `defaultPath`; null when cancelled. */
export async function pickCsvSaveTarget(defaultPath: string): Promise<string | null> {
  const dialog = await loadDialog();
  return dialog.save({ defaultPath, filters: [{ name: "CSV", extensions: ["csv"] }] });
}

/** The user's home folder, as the shell's path plugin resolves it. */
export async function homeDir(): Promise<string> {
  return invoke<string>("plugin:path|resolve_directory", { directory: "Home" });
}

export type DesktopOs = "macos" | "windows" | "linux";

/** The OS type as the shell reports it; anything but macOS and Windows counts as Linux. */
export async function osType(): Promise<DesktopOs> {
  const os = await loadOs();
  const type = os.type();
  return type === "macos" || type === "windows" ? type : "linux";
}

/**
 * Opens an http(s) address in the system browser. The shell's own open is tried first; when
 * it is refused, the web view's window opening takes over (the shell sends those addresses
 * to the browser as well). Any other scheme is refused here.
 */
export async function openExternal(url: string): Promise<void> {
  if (!/^https?:\/\//i.test(url)) {
    console.warn("openExternal: refusing a non-http(s) address", url);
    return;
  }
  try {
    const shell = await loadShellPlugin();
    await shell.open(url);
  } catch (error) {
    console.warn("shell:open failed; falling back to window.open", error);
    window.open(url, "_blank", "noopener,noreferrer");
  }
}

export interface TaskStatusEvent {
  task_id: string;
  status: TaskStatus;
}

/** Subscribes to task status changes; rejects when the subscription itself fails. */
export function listenTaskStatus(handler: (event: TaskStatusEvent) => void): Promise<UnlistenFn> {
  return listen<TaskStatusEvent>("task:status", (e) => handler(e.payload));
}
