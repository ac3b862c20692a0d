// Lowest layer of the shell's script interface: one global that the shell's bridge script
// installs in the top frame of the application's own pages before any page script runs.
// A browser test's fake bridge installs the same global. Its contract:
//
//   window.__ZELK_IPC__ = {
//     invoke(cmd: string, args: object) -> Promise
//         resolves with the command's JSON result; rejects with exactly the value the native
//         side sent (a plain string for argument errors, the error object otherwise)
//     transformCallback(fn, once?: boolean) -> number
//         registers fn under a new id of this page; native deliveries for the id call fn(value)
//         in the order the native side sent them; `once` drops it after the first call
//     unregisterCallback(id: number)
//   }
//
// Events go through the commands "plugin:event|listen" {event, target, handler: callbackId}
// (resolves to the subscription id), "plugin:event|unlisten" {event, eventId},
// "plugin:event|emit" {event, payload} and "plugin:event|emit_to" {target, event, payload};
// every listener then gets {event, id, payload}. A Channel travels in command arguments as
// {"__zelkChannel": callbackId}.

export interface ZelkIpc {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  transformCallback(fn: (value: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
}

declare global {
  interface Window {
    __ZELK_IPC__?: ZelkIpc;
  }
}

export function ipc(): ZelkIpc {
  const bridge = typeof window === "undefined" ? undefined : window.__ZELK_IPC__;
  if (!bridge) throw new Error("the native bridge is not available (not running inside zelk-desktop)");
  return bridge;
}

/** Calls a native command; the promise settles with exactly what the native side answered. */
export function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return ipc().invoke(cmd, args) as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}

export function transformCallback<T>(fn: (value: T) => void, once = false): number {
  return ipc().transformCallback((value) => fn(value as T), once);
}

export function unregisterCallback(id: number): void {
  ipc().unregisterCallback(id);
}
