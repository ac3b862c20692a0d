import { transformCallback } from "./ipc";

/**
 * A per-call stream from the native side: pass it as a command argument; every message the
 * command sends reaches `onmessage`, in send order. The id is assigned by the shell.
 */
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void = () => undefined;

  constructor(onmessage?: (message: T) => void) {
    if (onmessage) this.onmessage = onmessage;
    this.id = transformCallback<T>((message) => this.onmessage(message));
  }

  toJSON(): { __zelkChannel: number } {
    return { __zelkChannel: this.id };
  }
}
