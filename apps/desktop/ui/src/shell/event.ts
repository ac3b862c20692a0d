import { invoke, transformCallback, unregisterCallback } from "./ipc";

/** What a listener receives for one native (or page) event. */
export interface ShellEvent<T> {
  event: string;
  id: number;
  payload: T;
}

/** Where an event goes: a window label, or every window. */
export type EventTarget = string | { kind: "Any" } | { kind: "AnyLabel" | "Window" | "Webview" | "WebviewWindow"; label: string };

// Calling it drops the handler at once; the returned promise settles when the native side
// has been told.
export type UnlistenFn = () => void | Promise<void>;

/**
 * Subscribes `handler` to an event for any window. Resolves to the unsubscribe function,
 * which drops the handler at once and then tells the native side.
 */
export async function listen<T>(event: string, handler: (event: ShellEvent<T>) => void): Promise<UnlistenFn> {
  const callback = transformCallback<ShellEvent<T>>(handler);
  let eventId: number;
  try {
    eventId = await invoke<number>("plugin:event|listen", { event, target: { kind: "Any" }, handler: callback });
  } catch (error) {
    unregisterCallback(callback);
    throw error;
  }
  let done = false;
  return async () => {
    if (done) return;
    done = true;
    unregisterCallback(callback);
    await invoke<null>("plugin:event|unlisten", { event, eventId });
  };
}

/** Like listen, for the first event only. */
export async function once<T>(event: string, handler: (event: ShellEvent<T>) => void): Promise<UnlistenFn> {
  let unlisten: UnlistenFn | undefined;
  let fired = false;
  unlisten = await listen<T>(event, (e) => {
    if (fired) return;
    fired = true;
    handler(e);
    void Promise.resolve(unlisten?.()).catch(() => undefined);
  });
  if (fired) void Promise.resolve(unlisten()).catch(() => undefined);
  return unlisten;
}

/** Sends an event to every listener of its name. */
export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke<void>("plugin:event|emit", { event, payload: payload ?? null });
}

/** Sends an event to the listeners of one target. */
export function emitTo(target: EventTarget, event: string, payload?: unknown): Promise<void> {
  return invoke<void>("plugin:event|emit_to", { target, event, payload: payload ?? null });
}
