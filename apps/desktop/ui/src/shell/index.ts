// Placeholder bridge module: the desktop shell replaces it, keeping these exports.
//
// Lowest layer: the global the shell's injected script installs before any page script
// (a browser test's fake bridge installs the same global):
//   window.__ZELK_IPC__ = {
//     invoke(cmd, args) -> Promise   rejects with the native error value unchanged
//     transformCallback(fn, once) -> id      native deliveries call fn(value)
//     unregisterCallback(id)
//   }
// Events go through the commands "plugin:event|listen" {event, handler: callbackId}
// (resolves to the subscription id) and "plugin:event|unlisten" {event, eventId}; a
// Channel travels as {"__zelkChannel": callbackId}.

export interface ShellEvent<T> {
  event: string;
  id: number;
  payload: T;
}

interface ZelkIpc {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  transformCallback(fn: (value: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
}

declare global {
  interface Window {
    __ZELK_IPC__?: ZelkIpc;
  }
}

function ipc(): ZelkIpc {
  const bridge = window.__ZELK_IPC__;
  if (!bridge) throw new Error("native bridge is not available");
  return bridge;
}

export function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return ipc().invoke(cmd, args) as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}

export async function listen<T>(event: string, handler: (event: ShellEvent<T>) => void): Promise<() => void> {
  const bridge = ipc();
  const callback = bridge.transformCallback((value) => handler(value as ShellEvent<T>));
  let eventId: number;
  try {
    eventId = (await bridge.invoke("plugin:event|listen", { event, handler: callback })) as number;
  } catch (error) {
    bridge.unregisterCallback(callback);
    throw error;
  }
  return () => {
    bridge.unregisterCallback(callback);
    void bridge.invoke("plugin:event|unlisten", { event, eventId }).catch(() => undefined);
  };
}

export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke<void>("plugin:event|emit", { event, payload });
}

export class Channel<T> {
  readonly id: number;
  onmessage: (message: T) => void = () => undefined;

  constructor() {
    this.id = ipc().transformCallback((message) => this.onmessage(message as T));
  }

  toJSON(): { __zelkChannel: number } {
    return { __zelkChannel: this.id };
  }
}
