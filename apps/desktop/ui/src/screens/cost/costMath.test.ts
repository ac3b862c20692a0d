import { describe, expect, it } from "vitest";
import type { DailyCost, ProviderRollup } from "../../types/records";
import { csvFileName, isEmptyDashboard, pivotSeriesByDay, providerColor, summarize, totalTokens } from "./costMath";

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
    expect(csvFileName("all_time", "per_task")).toBe("zelk-cost-all_time-per_task.csv");
    expect(csvFileName("last30_days", "provider_rollup")).toBe("zelk-cost-last30_days-provider_rollup.csv");
  });

  it("colours known providers only and reads a dashboard of three empty lists as empty", () => {
    expect(providerColor("cline")).toBe("hsl(45, 96%, 64%)");
    expect(providerColor("toString")).toBeUndefined();
    expect(isEmptyDashboard(null)).toBe(true);
    expect(isEmptyDashboard({ byProvider: [], perTask: [], seriesByDay: [], timeRange: "all_time" })).toBe(true);
    expect(
      isEmptyDashboard({ byProvider: [], perTask: [], seriesByDay: [{ dateLocal: "2026-01-01", provider: "aider", costUsdCents: 1, runs: 1 }], timeRange: "all_time" }),
    ).toBe(false);
  });
});
