import { beforeEach, describe, expect, it, vi } from "vitest";
import * as shell from "../shell";
import { fake } from "../test/fakeShell";
import { subscribe } from "./subscribe";

vi.mock("../shell", async () => (await import("../test/fakeShell")).shellModule);

beforeEach(() => fake.reset());

const emitNative = (event: string, payload: unknown) =>
  fake.listeners.filter((l) => l.event === event).forEach((l) => l.handler({ event, id: 1, payload }));

describe("subscribe", () => {
  it("hands payloads to the handler until disposed", async () => {
    const seen: unknown[] = [];
    const dispose = subscribe<string>("mcp:health", (p) => seen.push(p));
    await vi.waitFor(() => expect(fake.listeners).toHaveLength(1));
    emitNative("mcp:health", "starting");
    emitNative("mcp:health", "running");
    dispose();
    await vi.waitFor(() => expect(fake.unlistened).toEqual(["mcp:health"]));
    emitNative("mcp:health", "failed");
    expect(seen).toEqual(["starting", "running"]);
  });

  it("still unsubscribes when disposed before listen resolved", async () => {
    let resolveListen!: (unlisten: () => void) => void;
    const unlisten = vi.fn();
    let handler!: (e: { event: string; id: number; payload: unknown }) => void;
    vi.spyOn(shell, "listen").mockImplementation((_event, h) => {
      handler = h as typeof handler;
      return new Promise((res) => (resolveListen = res));
    });
    const seen: unknown[] = [];
    const dispose = subscribe("cloud_sync_status_changed", (p) => seen.push(p));
    dispose();
    handler({ event: "cloud_sync_status_changed", id: 7, payload: { state: "synced" } });
    resolveListen(unlisten);
    await vi.waitFor(() => expect(unlisten).toHaveBeenCalledTimes(1));
    expect(seen).toEqual([]);
  });
});
