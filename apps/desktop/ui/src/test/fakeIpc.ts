// A stand-in for the global the shell's bridge script installs, for unit tests of the bridge
// module itself: records every (command, arguments) as they cross the wire and answers null
// unless the test set an answer for the command.

import { afterEach, beforeEach, vi } from "vitest";
import type { ZelkIpc } from "../shell";

export class FakeIpc implements ZelkIpc {
  calls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
  callbacks = new Map<number, { fn: (v: unknown) => void; once: boolean }>();
  answers = new Map<string, (args: Record<string, unknown>) => Promise<unknown>>();
  private next = 1;

  reset(): void {
    this.calls = [];
    this.callbacks.clear();
    this.answers.clear();
    this.next = 1;
  }

  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    // What crosses the bridge is JSON text: a Channel must survive that trip.
    const wire = JSON.parse(JSON.stringify(args)) as Record<string, unknown>;
    this.calls.push({ cmd, args: wire });
    const answer = this.answers.get(cmd);
    return answer ? answer(wire) : Promise.resolve(null);
  }
  transformCallback(fn: (v: unknown) => void, once = false): number {
    const id = this.next++;
    this.callbacks.set(id, { fn, once });
    return id;
  }
  unregisterCallback(id: number): void {
    this.callbacks.delete(id);
  }
  deliver(id: number, value: unknown): void {
    const cb = this.callbacks.get(id);
    if (!cb) return;
    if (cb.once) this.callbacks.delete(id);
    cb.fn(value);
  }
}

/**
 * The fake as window.__ZELK_IPC__ for every test of the file, emptied before each test and
 * taken away after it.
 */
export function fakeIpcPerTest(): FakeIpc {
  const ipc = new FakeIpc();
  beforeEach(() => {
    ipc.reset();
    vi.stubGlobal("window", { __ZELK_IPC__: ipc });
  });
  afterEach(() => vi.unstubAllGlobals());
  return ipc;
}
