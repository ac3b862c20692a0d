import { describe, expect, it, vi } from "vitest";

import { Channel } from "./channel";
import { fakeIpcPerTest } from "../test/fakeIpc";

const ipc = fakeIpcPerTest();

describe("Channel.close", () => {
  it("unregisters the page callback, tells the native side once and drops late messages", async () => {
    const seen: number[] = [];
    const channel = new Channel<number>((m) => seen.push(m));
    const deliver = ipc.callbacks.get(channel.id)!.fn;
    deliver(1);

    channel.close();
    channel.close();
    deliver(2); // a message already on its way when the page closed the channel

    expect(seen).toEqual([1]);
    expect(ipc.callbacks.has(channel.id)).toBe(false);
    expect(ipc.calls).toEqual([{ cmd: "plugin:channel|close", args: { id: channel.id } }]);
  });

  it("ignores a refusal of the close command", async () => {
    ipc.answers.set("plugin:channel|close", () => Promise.reject("command plugin:channel|close not found"));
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
