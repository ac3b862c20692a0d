import { beforeEach, describe, expect, it, vi } from "vitest";
import { type BoardTask, useSquadBoardStore } from "./squadBoardStore";

const task = (id: string): BoardTask => ({
  id,
  name: id,
  provider: "claude_code",
  status: "pending",
  kanban_column: "pending",
  started_at_ms: null,
  updated_at_ms: 1,
  project_id: "P",
  squad_id: "S",
});
const state = () => useSquadBoardStore.getState();

beforeEach(() => {
  useSquadBoardStore.setState(useSquadBoardStore.getInitialState(), true);
  state().setSquadAndTasks(null, [task("a"), task("b")]);
  vi.useFakeTimers({ now: 5_000 });
  return () => vi.useRealTimers();
});

describe("squadBoardStore", () => {
  it.each<[string, () => void, Partial<BoardTask>]>([
    ["setStatus", () => state().setStatus("b", "running"), { status: "running", updated_at_ms: 5_000 }],
    ["setTaskColumn", () => state().setTaskColumn("b", "done"), { kanban_column: "done", updated_at_ms: 5_000 }],
    ["revertTaskColumn", () => state().revertTaskColumn("b", "awaiting_review"), { kanban_column: "awaiting_review" }],
  ])("%s changes only that task", (_name, act, change) => {
    act();
    expect(state().tasks).toEqual([task("a"), { ...task("b"), ...change }]);
  });

  it("leaves the list untouched for an unknown id", () => {
    const before = state().tasks;
    state().setStatus("zz", "failed");
    state().setTaskColumn("zz", "done");
    state().revertTaskColumn("zz", "done");
    expect(state().tasks).toBe(before);
  });
});
