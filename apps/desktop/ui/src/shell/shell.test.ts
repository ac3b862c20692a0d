import { describe, expect, it, vi } from "vitest";

import { Channel, emit, emitTo, invoke, listen, loadDialog, loadOs, loadShellPlugin, once } from ".";
import { fakeIpcPerTest } from "../test/fakeIpc";

const ipc = fakeIpcPerTest();

describe("invoke", () => {
  it("sends the command with its arguments and passes results and rejections through unchanged", async () => {
    const refusal = "invalid args `range` for command `cost_rollup`: unknown variant `last31_days`";
    const error = { kind: "validation", message: "validation failed on `x`: no", details: { field: "x", message: "no" } };
    ipc.answers.set("ok", async () => ({ theme: "dark" }));
    ipc.answers.set("text", () => Promise.reject(refusal));
    ipc.answers.set("object", () => Promise.reject(error));

    await expect(invoke("ok", { key: "theme" })).resolves.toEqual({ theme: "dark" });
    await expect(invoke("text")).rejects.toBe(refusal);
    await expect(invoke("object")).rejects.toEqual(error);
    expect(ipc.calls).toEqual([
      { cmd: "ok", args: { key: "theme" } },
      { cmd: "text", args: {} },
      { cmd: "object", args: {} },
    ]);
  });

  it("rejects instead of throwing when there is no bridge", async () => {
    vi.stubGlobal("window", {});
    await expect(invoke("settings_get", { key: "theme" })).rejects.toThrow("native bridge is not available");
  });
});

describe("events", () => {
  it("delivers to the handler until unsubscribed, then tells the native side once", async () => {
    ipc.answers.set("plugin:event|listen", async () => 41);
    const seen: unknown[] = [];
    const unlisten = await listen<string>("mcp:health", (e) => seen.push(e.payload));
    const { args } = ipc.calls[0];
    expect(args).toMatchObject({ event: "mcp:health", target: { kind: "Any" } });
    const handler = args.handler as number;

    ipc.deliver(handler, { event: "mcp:health", id: 41, payload: "running" });
    await unlisten();
    await unlisten();
    ipc.deliver(handler, { event: "mcp:health", id: 41, payload: "failed" });

    expect(seen).toEqual(["running"]);
    expect(ipc.calls.filter((c) => c.cmd === "plugin:event|unlisten")).toEqual([
      { cmd: "plugin:event|unlisten", args: { event: "mcp:health", eventId: 41 } },
    ]);
    expect(ipc.callbacks.has(handler)).toBe(false);
  });

  it("drops the handler when the subscription is refused", async () => {
    ipc.answers.set("plugin:event|listen", () => Promise.reject("invalid args `event` for command `listen`: bad"));
    await expect(listen("a.b", () => undefined)).rejects.toMatch(/^invalid args `event`/);
    expect(ipc.callbacks.size).toBe(0);
  });

  it("once stops after the first event", async () => {
    ipc.answers.set("plugin:event|listen", async () => 5);
    const seen: unknown[] = [];
    await once<number>("probe", (e) => seen.push(e.payload));
    const handler = ipc.calls[0].args.handler as number;
    ipc.deliver(handler, { event: "probe", id: 5, payload: 1 });
    ipc.deliver(handler, { event: "probe", id: 5, payload: 2 });
    expect(seen).toEqual([1]);
    await vi.waitFor(() => expect(ipc.calls.map((c) => c.cmd)).toContain("plugin:event|unlisten"));
  });

  it("emits to every listener or to one target", async () => {
    await emit("ui:ready", { at: 1 });
    await emit("ui:ping");
    await emitTo("main", "ui:ready", 2);
    expect(ipc.calls).toEqual([
      { cmd: "plugin:event|emit", args: { event: "ui:ready", payload: { at: 1 } } },
      { cmd: "plugin:event|emit", args: { event: "ui:ping", payload: null } },
      { cmd: "plugin:event|emit_to", args: { target: "main", event: "ui:ready", payload: 2 } },
    ]);
  });
});

describe("Channel", () => {
  it("travels as its shell-assigned id and hands messages over in order", async () => {
    const seen: number[] = [];
    const a = new Channel<number>();
    const b = new Channel<number>((m) => seen.push(m * 10));
    a.onmessage = (m) => seen.push(m);
    expect(a.id).not.toBe(b.id);
    await invoke("task_attach_stream", { taskId: "01J", onChunk: a });
    expect(ipc.calls[0].args).toEqual({ taskId: "01J", onChunk: { __zelkChannel: a.id } });
    for (const n of [1, 2, 3]) ipc.deliver(a.id, n);
    ipc.deliver(b.id, 4);
    expect(seen).toEqual([1, 2, 3, 40]);
  });
});

describe("plugin clients", () => {
  it("call their plugin's commands", async () => {
    const dialog = await loadDialog();
    ipc.answers.set("plugin:dialog|open", async () => "/home/me/repo");
    ipc.answers.set("plugin:dialog|message", async () => "Yes");
    await expect(dialog.open({ directory: true, multiple: false, title: "Pick" })).resolves.toBe("/home/me/repo");
    await dialog.save({ defaultPath: "zelk-cost-last7_days-task.csv", filters: [{ name: "CSV", extensions: ["csv"] }] });
    await expect(dialog.ask("Sure?", "Zelk")).resolves.toBe(true);
    await expect(dialog.confirm("Sure?")).resolves.toBe(false);
    expect(ipc.calls.slice(0, 2)).toEqual([
      { cmd: "plugin:dialog|open", args: { options: { directory: true, multiple: false, title: "Pick" } } },
      {
        cmd: "plugin:dialog|save",
        args: { options: { defaultPath: "zelk-cost-last7_days-task.csv", filters: [{ name: "CSV", extensions: ["csv"] }] } },
      },
    ]);

    const shell = await loadShellPlugin();
    ipc.answers.set("plugin:shell|open", () => Promise.reject("Command plugin:shell|open not allowed by ACL"));
    await expect(shell.open("https://example.com")).rejects.toBe("Command plugin:shell|open not allowed by ACL");

    ipc.answers.set("plugin:shell|spawn", async () => 1234);
    const command = shell.Command.create("git", ["status"]);
    const out: string[] = [];
    let closed: unknown = null;
    command.stdout.on("data", (d) => out.push(d));
    command.on("close", (t) => (closed = t));
    const child = await command.spawn();
    expect(child.pid).toBe(1234);
    const spawn = ipc.calls.find((c) => c.cmd === "plugin:shell|spawn")!;
    const channel = (spawn.args.onEvent as { __zelkChannel: number }).__zelkChannel;
    ipc.deliver(channel, { event: "Stdout", payload: "clean" });
    ipc.deliver(channel, { event: "Terminated", payload: { code: 0, signal: null } });
    expect(out).toEqual(["clean"]);
    expect(closed).toEqual({ code: 0, signal: null });
  });

  it("reads OS facts from the injected global, with a stand-in outside the shell", async () => {
    const os = await loadOs();
    expect(os.type()).toBe("linux");
    vi.stubGlobal("window", {
      __ZELK_IPC__: ipc,
      __ZELK_OS__: { platform: "macos", type: "macos", family: "unix", version: "14", arch: "aarch64", eol: "\n", exeExtension: "" },
    });
    expect([os.type(), os.arch(), os.version()]).toEqual(["macos", "aarch64", "14"]);
    ipc.answers.set("plugin:os|locale", async () => "pt-BR");
    await expect(os.locale()).resolves.toBe("pt-BR");
  });
});
