import { beforeEach, describe, expect, it, vi } from "vitest";
import { fake } from "../test/fakeShell";
import type { CostDashboard } from "../types/records";
import { costEntryKey, selectCostEntry, useCostStore } from "./costStore";

vi.mock("../shell", async () => (await import("../test/fakeShell")).shellModule);

const P = "01JH5Z4W6Q2V8N3K7R9T0M1B2C";
const Q = "01JH5Z4W6Q2V8N3K7R9T0M1B2D";
const dashboard = (range: CostDashboard["timeRange"]): CostDashboard => ({
  byProvider: [],
  seriesByDay: [],
  perTask: [],
  timeRange: range,
});
const entry = (key: string) => selectCostEntry(useCostStore.getState(), key);

beforeEach(() => {
  fake.reset();
  useCostStore.setState(useCostStore.getInitialState(), true);
});

describe("costStore", () => {
  it("keys entries by project and range; a missing key reads as empty", () => {
    expect(costEntryKey(P, "all_time")).toBe(`${P}::all_time`);
    expect(entry(costEntryKey("no-project", "last7_days"))).toEqual({ dashboard: null, loading: false, error: null });
  });

  it("serves the second load from the cache and calls again when forced", async () => {
    const first = dashboard("last30_days");
    fake.answer("cost_rollup", first);
    await expect(useCostStore.getState().load(P, "last30_days")).resolves.toBe(first);
    await expect(useCostStore.getState().load(P, "last30_days")).resolves.toBe(first);
    expect(fake.calls).toEqual([{ cmd: "cost_rollup", args: { projectId: P, range: "last30_days" } }]);

    const second = dashboard("last30_days");
    fake.answer("cost_rollup", second);
    await expect(useCostStore.getState().load(P, "last30_days", true)).resolves.toBe(second);
    expect(fake.calls).toHaveLength(2);
    expect(entry(costEntryKey(P, "last30_days"))).toEqual({ dashboard: second, loading: false, error: null });
  });

  it("shows the previous dashboard while loading and keeps it with the error text on failure", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const first = dashboard("last7_days");
    fake.answer("cost_rollup", first);
    await useCostStore.getState().load(P, "last7_days");

    const reply = fake.defer("cost_rollup");
    const pending = useCostStore.getState().load(P, "last7_days", true);
    expect(entry(costEntryKey(P, "last7_days"))).toEqual({ dashboard: first, loading: true, error: null });
    const error = { kind: "db", message: "db: no such table: cost_record", details: null };
    reply.reject(error);
    await expect(pending).resolves.toBeNull();
    expect(entry(costEntryKey(P, "last7_days"))).toEqual({
      dashboard: first,
      loading: false,
      error: "db: no such table: cost_record",
    });
    expect(warn).toHaveBeenCalledWith("cost.load: cost_rollup failed", error);
  });

  it.each<[string, unknown, string]>([
    ["argument error text", "invalid args `range` for command `cost_rollup`: unknown variant", "invalid args `range` for command `cost_rollup`: unknown variant"],
    ["junk", 7, "unknown error"],
  ])("records the error text of a %s", async (_name, error, text) => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    fake.fail("cost_rollup", error);
    await useCostStore.getState().load(P, "all_time");
    expect(entry(costEntryKey(P, "all_time"))).toEqual({ dashboard: null, loading: false, error: text });
  });

  it("invalidates every range of one project and nothing else", async () => {
    fake.answer("cost_rollup", dashboard("all_time"));
    await useCostStore.getState().load(P, "all_time");
    await useCostStore.getState().load(P, "last90_days");
    await useCostStore.getState().load(Q, "all_time");
    useCostStore.getState().invalidate(P);
    expect(Object.keys(useCostStore.getState().entries)).toEqual([costEntryKey(Q, "all_time")]);
  });
});
