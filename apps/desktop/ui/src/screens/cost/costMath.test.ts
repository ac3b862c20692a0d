import { describe, expect, it } from "vitest";
import type { DailyCost, ProviderRollup } from "../../types/records";
import {
  csvFileName,
  daysBetween,
  fillDays,
  isEmptyDashboard,
  localDay,
  pivotSeriesByDay,
  providerColor,
  rangeDays,
  summarize,
  totalTokens,
} from "./costMath";

const rollup = (over: Partial<ProviderRollup>): ProviderRollup => ({
  provider: "claude_code", runs: 1, avgDurationMs: null, totalTokensIn: 0, totalTokensOut: 0,
  totalCostUsdCents: null, totalRetries: 0, hasEstimatedRuns: false, ...over,
});

describe("cost summary", () => {
  it("adds costs (null as 0) and tokens, and counts every run of a provider with estimated runs", () => {
    expect(
      summarize([
        rollup({ totalCostUsdCents: 1250, totalTokensIn: 1000, totalTokensOut: 200, runs: 3 }),
        rollup({ provider: "cursor_cli", totalCostUsdCents: null, totalTokensIn: 5, runs: 4, hasEstimatedRuns: true }),
        rollup({ provider: "aider", totalCostUsdCents: 50, totalTokensOut: 7, runs: 2, hasEstimatedRuns: true }),
      ]),
    ).toEqual({ totalCents: 1300, tokensIn: 1005, tokensOut: 207, estimatedRuns: 6 });
    expect(summarize([])).toEqual({ totalCents: 0, tokensIn: 0, tokensOut: 0, estimatedRuns: 0 });
  });
});

describe("series pivot", () => {
  const row = (dateLocal: string, provider: string, costUsdCents: number | null): DailyCost =>
    ({ dateLocal, provider, costUsdCents, runs: 1 }) as DailyCost;

  it("makes one point per day, days ascending, the later row of a day and provider winning", () => {
    const { points, providers } = pivotSeriesByDay([
      row("2026-02-03", "codex_cli", 40),
      row("2026-02-01", "claude_code", 10),
      row("2026-02-03", "claude_code", 30),
      row("2026-02-01", "claude_code", 15),
    ]);
    expect(points).toEqual([
      { dateLocal: "2026-02-01", claude_code: 15 },
      { dateLocal: "2026-02-03", codex_cli: 40, claude_code: 30 },
    ]);
    expect(providers).toEqual(["codex_cli", "claude_code"]);
  });
});

describe("days of the chart", () => {
  // Noon, so that no time zone moves the day.
  const NOW = new Date(2026, 2, 31, 12, 0, 0).getTime();
  const point = (dateLocal: string, values: Record<string, number | null> = {}) => ({ dateLocal, ...values });

  it.each([
    ["a month end and a leap day", "2024-02-27", "2024-03-01", ["2024-02-27", "2024-02-28", "2024-02-29", "2024-03-01"]],
    ["across a year", "2025-12-31", "2026-01-01", ["2025-12-31", "2026-01-01"]],
    ["one day", "2026-03-29", "2026-03-29", ["2026-03-29"]],
    ["a reversed span", "2026-03-02", "2026-03-01", []],
    ["a text that is no day", "2026-3-1", "2026-03-02", []],
    ["a span of more than ten years", "1970-01-01", "2026-03-01", []],
  ])("lists every day for %s", (_what, first, last, days) => {
    expect(daysBetween(first, last)).toEqual(days);
  });

  it("runs from the range's first day to today, and for all time from the first day with runs", () => {
    const points = [point("2026-03-28")];
    const week = rangeDays("last7_days", points, NOW);
    expect(week[0]).toBe(localDay(NOW - 7 * 86_400_000));
    expect(week.at(-1)).toBe("2026-03-31");
    expect(week).toHaveLength(8);
    expect(rangeDays("last30_days", points, NOW)).toHaveLength(31);
    expect(rangeDays("all_time", points, NOW)).toEqual(["2026-03-28", "2026-03-29", "2026-03-30", "2026-03-31"]);
    expect(rangeDays("all_time", [], NOW)).toEqual([]);
    // A day with runs outside the window (a clock set back) still shows.
    expect(rangeDays("last7_days", [point("2026-04-02")], NOW).at(-1)).toBe("2026-04-02");
  });

  it("gives a day without runs a zero cost and keeps a recorded null cost", () => {
    const filled = fillDays(
      [point("2026-03-29", { aider: 120 }), point("2026-03-31", { aider: null, cline: 5 })],
      ["aider", "cline"],
      ["2026-03-29", "2026-03-30", "2026-03-31"],
    );
    expect(filled).toEqual([
      { dateLocal: "2026-03-29", aider: 120, cline: 0 },
      { dateLocal: "2026-03-30", aider: 0, cline: 0 },
      { dateLocal: "2026-03-31", aider: null, cline: 5 },
    ]);
  });
});

describe("cost helpers", () => {
  it.each([
    [null, null, null],
    [null, 5, 5],
    [7, null, 7],
    [1200, 34, 1234],
  ])("total tokens of %s and %s is %s", (tokensIn, tokensOut, total) => {
    expect(totalTokens(tokensIn, tokensOut)).toBe(total);
  });

  it("names the export file after range and kind", () => {
    expect(csvFileName("last7_days", "per_task")).toBe("zelk-cost-last-7-days-per-task.csv");
    expect(csvFileName("all_time", "per_task")).toBe("zelk-cost-all-time-per-task.csv");
    expect(csvFileName("last30_days", "provider_rollup")).toBe("zelk-cost-last-30-days-provider-rollup.csv");
  });

  it("colours known providers only and reads a dashboard of three empty lists as empty", () => {
    expect(providerColor("cline")).toBe("hsl(var(--chart-cline))");
    expect(providerColor("toString")).toBeUndefined();
    expect(isEmptyDashboard(null)).toBe(true);
    expect(isEmptyDashboard({ byProvider: [], perTask: [], seriesByDay: [], timeRange: "all_time" })).toBe(true);
    expect(
      isEmptyDashboard({ byProvider: [], perTask: [], seriesByDay: [{ dateLocal: "2026-01-01", provider: "aider", costUsdCents: 1, runs: 1 }], timeRange: "all_time" }),
    ).toBe(false);
  });
});
