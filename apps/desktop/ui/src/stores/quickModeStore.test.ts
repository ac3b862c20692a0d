import { beforeEach, describe, expect, it, vi } from "vitest";
import { fake } from "../test/fakeShell";
import type { UndoWindowEntry } from "../types/records";
import { useQuickModeStore } from "./quickModeStore";

vi.mock("../shell", async () => (await import("../test/fakeShell")).shellModule);

const P = "01JH5Z4W6Q2V8N3K7R9T0M1B2C";
const failure = { kind: "db", message: "db: database is locked", details: null };
const state = () => useQuickModeStore.getState();

beforeEach(() => {
  fake.reset();
  useQuickModeStore.setState(useQuickModeStore.getInitialState(), true);
});

describe("quickModeStore.setForProject", () => {
  it("sets the flag at once and sends the toggle", async () => {
    const reply = fake.defer("quick_mode_toggle");
    const pending = state().setForProject(P, true);
    expect(state().perProject).toEqual({ [P]: true });
    reply.resolve(null);
    await pending;
    expect(fake.calls).toEqual([{ cmd: "quick_mode_toggle", args: { projectId: P, enabled: true } }]);
  });

  it.each<[string, Record<string, boolean>]>([
    ["restores the previous value", { [P]: true }],
    ["removes a key that was absent", {}],
  ])("on failure %s", async (_name, before) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    useQuickModeStore.setState({ perProject: { ...before, other: false } });
    fake.fail("quick_mode_toggle", failure);
    await state().setForProject(P, false);
    expect(state().perProject).toEqual({ ...before, other: false });
    expect(warn).toHaveBeenCalledWith("quickmode.setForProject failed", failure);
  });
});

describe("quickModeStore global default", () => {
  it("writes the bare flag text", async () => {
    fake.answer("settings_set", null);
    await state().setGlobalDefault(true);
    expect(state().globalDefault).toBe(true);
    expect(fake.calls).toEqual([{ cmd: "settings_set", args: { key: "quick_mode_default", value: "true" } }]);
  });

  it("restores false when the write fails", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    fake.fail("settings_set", failure);
    await state().setGlobalDefault(true);
    expect(state().globalDefault).toBe(false);
    expect(warn).toHaveBeenCalledWith("quickmode.setGlobalDefault failed", failure);
  });

  it.each([
    ["true", true],
    ['"true"', true],
    ["false", false],
    [null, false],
  ])("hydrates %s as %s", async (text, expected) => {
    useQuickModeStore.setState({ globalDefault: !expected });
    fake.answer("settings_get", text);
    await state().hydrateGlobalDefault();
    expect(state().globalDefault).toBe(expected);
    expect(fake.calls).toEqual([{ cmd: "settings_get", args: { key: "quick_mode_default" } }]);
  });

  it("leaves the state when the read fails", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    useQuickModeStore.setState({ globalDefault: true });
    fake.fail("settings_get", failure);
    await state().hydrateGlobalDefault();
    expect(state().globalDefault).toBe(true);
    expect(warn).toHaveBeenCalledWith("quickmode.hydrateGlobalDefault failed", failure);
  });
});

describe("quickModeStore undo entries", () => {
  const entry = (id: string, filePath: string): UndoWindowEntry => ({
    id,
    taskId: "T",
    filePath,
    undoWindowExpiresAt: 2,
    createdAt: 1,
  });

  it("keys entries by id; a later duplicate wins", () => {
    state().setUndoEntries([entry("a", "/1"), entry("b", "/2"), entry("a", "/3")]);
    expect(state().undoEntries).toEqual({ a: entry("a", "/3"), b: entry("b", "/2") });
    state().pushUndoEntry(entry("b", "/4"));
    state().popUndoEntry("a");
    expect(state().undoEntries).toEqual({ b: entry("b", "/4") });
  });
});
