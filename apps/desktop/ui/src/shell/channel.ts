import { invoke, transformCallback, unregisterCallback } from "./ipc";

/**
 * A per-call stream from the native side: pass it as a command argument; every message the
 * command sends reaches `onmessage`, in send order. The id is assigned by the shell.
 */
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void = () => undefined;
  private closed = false;

  constructor(onmessage?: (message: T) => void) {
    if (onmessage) this.onmessage = onmessage;
    this.id = transformCallback<T>((message) => {
      if (!this.closed) this.onmessage(message);
    });
  }

  /**
   * Ends the stream from the page's side: later messages are dropped here, and the native
   * side is told to stop its forwarder. Its answer does not matter (an older shell may not
   * know the command), so a refusal is ignored. Calling it again does nothing.
   */
  close(): void {
    if (this.closed) return;
    this.closed = true;
    try {
      unregisterCallback(this.id);
    } catch {
      // No bridge left: nothing to unregister.
    }
    invoke<null>("plugin:channel|close", { id: this.id }).catch(() => undefined);
  }

  toJSON(): { __zelkChannel: number } {
    return { __zelkChannel: this.id };
  }
}
