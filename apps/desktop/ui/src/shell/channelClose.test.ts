import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { Channel } from "./channel";
import type { ZelkIpc } from "./ipc";

class FakeIpc implements ZelkIpc {
  calls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
  callbacks = new Map<number, (v: unknown) => void>();
  refuse = false;
  private next = 1;

  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) as Record<string, unknown> });
    return this.refuse ? Promise.reject("command plugin:channel|close not found") : Promise.resolve(null);
  }
  transformCallback(fn: (v: unknown) => void): number {
    const id = this.next++;
    this.callbacks.set(id, fn);
    return id;
  }
  unregisterCallback(id: number): void {
    this.callbacks.delete(id);
  }
}

let ipc: FakeIpc;
beforeEach(() => {
  ipc = new FakeIpc();
  vi.stubGlobal("window", { __ZELK_IPC__: ipc });
});
afterEach(() => vi.unstubAllGlobals());

describe("Channel.close", () => {
  it("unregisters the page callback, tells the native side once and drops late messages", async () => {
    const seen: number[] = [];
    const channel = new Channel<number>((m) => seen.push(m));
    const deliver = ipc.callbacks.get(channel.id)!;
    deliver(1);

    channel.close();
    channel.close();
    deliver(2); // a message already on its way when the page closed the channel

    expect(seen).toEqual([1]);
    expect(ipc.callbacks.has(channel.id)).toBe(false);
    expect(ipc.calls).toEqual([{ cmd: "plugin:channel|close", args: { id: channel.id } }]);
  });

  it("ignores a refusal of the close command", async () => {
    ipc.refuse = true;
    const channel = new Channel<number>();
    const unhandled = vi.fn();
    process.on("unhandledRejection", unhandled);
    try {
      channel.close();
      await new Promise((r) => setTimeout(r, 0));
      expect(unhandled).not.toHaveBeenCalled();
    } finally {
      process.off("unhandledRejection", unhandled);
    }
  });
});
