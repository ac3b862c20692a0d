// Placeholder bridge module: the desktop shell replaces it, keeping these exports.
//
// Lowest layer: one global installed by the native side before the page's scripts run
// (a browser test's fake bridge installs the same global):
//   window.__ZELK_IPC__ = {
//     invoke(cmd, args) -> Promise<result>   rejects with the native error value unchanged
//     listen(event, handler) -> Promise<id>  handler({event, id, payload})
//     unlisten(event, id) -> void
//     emit(event, payload) -> Promise<void>
//     registerChannel(id, onMessage) -> void channel messages for a Channel's id
//   }

export interface ShellEvent<T> {
  event: string;
  id: number;
  payload: T;
}

interface ZelkIpc {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: ShellEvent<unknown>) => void): Promise<number>;
  unlisten(event: string, id: number): void;
  emit(event: string, payload?: unknown): Promise<void>;
  registerChannel(id: number, onMessage: (message: unknown) => void): void;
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
  const id = await bridge.listen(event, handler as (event: ShellEvent<unknown>) => void);
  return () => bridge.unlisten(event, id);
}

export function emit(event: string, payload?: unknown): Promise<void> {
  return ipc().emit(event, payload);
}

let nextChannelId = 1;

export class Channel<T> {
  readonly id = nextChannelId++;
  onmessage: (message: T) => void = () => undefined;

  constructor() {
    ipc().registerChannel(this.id, (message) => this.onmessage(message as T));
  }

  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }
}
