// Client of the shell's dialog plugin: native file pickers and message boxes.
import { invoke } from "../ipc";

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  defaultPath?: string;
  multiple?: boolean;
  directory?: boolean;
  recursive?: boolean;
  canCreateDirectories?: boolean;
}

export interface SaveDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  defaultPath?: string;
  canCreateDirectories?: boolean;
}

export type MessageKind = "info" | "warning" | "error";

export interface MessageDialogOptions {
  title?: string;
  kind?: MessageKind;
  okLabel?: string;
  cancelLabel?: string;
}

/** The chosen path (paths with `multiple`), or null when cancelled. */
export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke("plugin:dialog|open", { options });
}

/** The chosen target path, or null when cancelled. */
export function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke("plugin:dialog|save", { options });
}

type Buttons = "Ok" | "OkCancel" | "YesNo";

function show(text: string, options: string | MessageDialogOptions | undefined, buttons: Buttons): Promise<string> {
  const o = typeof options === "string" ? { title: options } : (options ?? {});
  return invoke<string>("plugin:dialog|message", {
    message: text,
    title: o.title ?? null,
    kind: o.kind ?? "info",
    buttons,
    okLabel: o.okLabel ?? null,
    cancelLabel: o.cancelLabel ?? null,
  });
}

/** A message box with one button. */
export async function message(text: string, options?: string | MessageDialogOptions): Promise<void> {
  await show(text, options, "Ok");
}

/** A yes/no question; true for yes. */
export async function ask(text: string, options?: string | MessageDialogOptions): Promise<boolean> {
  return (await show(text, options, "YesNo")) === "Yes";
}

/** An ok/cancel question; true for ok. */
export async function confirm(text: string, options?: string | MessageDialogOptions): Promise<boolean> {
  return (await show(text, options, "OkCancel")) === "Ok";
}
