// The front end's script interface to the desktop shell: commands, events and channels,
// and the clients of the shell's plugins, each loaded on first use in a chunk of its own.
export { invoke } from "./ipc";
export type { ZelkIpc } from "./ipc";
export { listen, once, emit, emitTo } from "./event";
export type { ShellEvent, EventTarget, UnlistenFn } from "./event";
export { Channel } from "./channel";

export const loadDialog = () => import("./plugins/dialog");
export const loadOs = () => import("./plugins/os");
export const loadShellPlugin = () => import("./plugins/shell");
