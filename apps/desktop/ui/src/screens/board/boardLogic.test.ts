import { describe, expect, it, vi } from "vitest";
import type { BoardTask } from "../../stores/squadBoardStore";
import type { Task } from "../../types/records";
import { dropTargetColumn, formatElapsed, groupByColumn } from "./boardColumns";
import { latestLineOf } from "./latestLine";
import { createPauseProbe, PAUSE_PROBE_ID } from "./pauseSupport";
import { isUlid, toBoardTask } from "./squadLoader";

const task = (id: string, kanban_column: string): BoardTask =>
  ({ id, name: id, provider: "aider", status: "pending", kanban_column, started_at_ms: null, updated_at_ms: 0,
     project_id: "P", squad_id: "S" }) as BoardTask;

describe("columns", () => {
  const tasks = [task("a", "done"), task("b", "pending"), task("c", "done"), task("x", "archived")];

  it("groups tasks by column in store order and leaves out an unknown column", () => {
    const groups = groupByColumn(tasks);
    expect(Object.fromEntries(Object.entries(groups).map(([k, v]) => [k, v.map((t) => t.id)]))).toEqual({
      pending: ["b"],
      running: [],
      awaiting_review: [],
      done: ["a", "c"],
    });
  });

  it.each([
    ["a column", "running", "running"],
    ["a card, which gives its column", "c", "done"],
    ["nothing", null, null],
    ["an unknown id", "zz", null],
    ["a card of an unknown column", "x", null],
  ])("a drop on %s lands in %s", (_what, over, expected) => {
    expect(dropTargetColumn(over, tasks)).toBe(expected);
  });

  it.each([
    [null, 0, "0:00"],
    [1_000, 8_000, "0:07"],
    [0, 3_725_000, "62:05"],
    [10_000, 5_000, "0:00"],
  ])("elapsed from %s at %s reads %s", (start, now, text) => {
    expect(formatElapsed(start, now)).toBe(text);
  });
});

describe("latest line of a bytes chunk", () => {
  it.each([
    ["one\ntwo\n", "two"],
    ["  indented last  ", "  indented last  "],
    ["done\n   \n\n", "done"],
    [" \n\t\n", null],
    ["", null],
    ["x".repeat(130), "x".repeat(120)],
  ])("%j gives %j", (data, line) => {
    expect(latestLineOf(data)).toBe(line);
  });
});

describe("squad loading", () => {
  it.each([
    ["01JH5Z4W6Q2V8N3K7R9T0M1B2C", true],
    ["01jh5z4w6q2v8n3k7r9t0m1b2c", true],
    ["new", false],
    ["81JH5Z4W6Q2V8N3K7R9T0M1B2C", false],
    ["01JH5Z4W6Q2V8N3K7R9T0M1B2", false],
    ["01JH5Z4W6Q2V8N3K7R9T0M1B2I", false],
    [undefined, false],
  ])("%s is a squad id: %s", (id, ok) => {
    expect(isUlid(id)).toBe(ok);
  });

  it("maps the native task onto the board's view", () => {
    const native: Task = {
      id: "T1", squadId: "S1", name: "Write docs", prompt: "p", provider: "codex_cli", worktreePath: "/w",
      worktreeBranch: "b", status: "running", position: 0, kanbanColumn: "awaiting_review",
      createdAt: [2026, 31, 0, 0, 0, 0, 0, 0, 0], updatedAt: [2026, 31, 0, 0, 0, 0, 0, 0, 0],
    };
    expect(toBoardTask(native, "P1")).toEqual({
      id: "T1", name: "Write docs", provider: "codex_cli", status: "running", kanban_column: "awaiting_review",
      started_at_ms: null, updated_at_ms: 1_769_817_600_000, project_id: "P1", squad_id: "S1",
    });
  });
});

describe("pause support probe", () => {
  it.each([
    ["a refusal", () => Promise.reject({ kind: "not_implemented" }), false],
    ["a success", () => Promise.resolve(null), true],
  ])("after %s it is %s, asked once for every caller", async (_what, answer, supported) => {
    const pause = vi.fn(answer);
    const probe = createPauseProbe(pause);
    expect(probe.known()).toBeUndefined();
    const answers = await Promise.all([probe.ask(), probe.ask()]);
    expect(answers).toEqual([supported, supported]);
    expect(await probe.ask()).toBe(supported);
    expect(probe.known()).toBe(supported);
    expect(pause.mock.calls).toEqual([[PAUSE_PROBE_ID]]);
  });
});
