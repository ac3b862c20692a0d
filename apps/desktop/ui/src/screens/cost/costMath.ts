import type { CostDashboard, CostExportKind, DailyCost, ProviderRollup, TimeRange } from "../../types/records";

export const TIME_RANGES: ReadonlyArray<{ value: TimeRange; labelKey: string }> = [
  { value: "last7_days", labelKey: "apps.desktop.cost.range_7d" },
  { value: "last30_days", labelKey: "apps.desktop.cost.range_30d" },
  { value: "last90_days", labelKey: "apps.desktop.cost.range_90d" },
  { value: "all_time", labelKey: "apps.desktop.cost.range_all" },
];

export function isTimeRange(value: string): value is TimeRange {
  return TIME_RANGES.some((r) => r.value === value);
}

/** Line colours per provider; any other provider gets the chart's default. */
export const PROVIDER_COLORS: Readonly<Record<string, string>> = {
  claude_code: "hsl(199, 89%, 48%)",
  codex_cli: "hsl(142, 71%, 36%)",
  cursor_cli: "hsl(38, 92%, 50%)",
  aider: "hsl(25, 95%, 61%)",
  cline: "hsl(45, 96%, 64%)",
  open_code: "hsl(199, 92%, 60%)",
  ollama: "hsl(215, 16%, 47%)",
};

export function providerColor(provider: string): string | undefined {
  return Object.hasOwn(PROVIDER_COLORS, provider) ? PROVIDER_COLORS[provider] : undefined;
}

export interface CostSummary {
  totalCents: number;
  tokensIn: number;
  tokensOut: number;
  /** Runs of the providers that have runs without a recorded cost. */
  estimatedRuns: number;
}

export function summarize(rows: readonly ProviderRollup[]): CostSummary {
  const summary: CostSummary = { totalCents: 0, tokensIn: 0, tokensOut: 0, estimatedRuns: 0 };
  for (const row of rows) {
    summary.totalCents += row.totalCostUsdCents ?? 0;
    summary.tokensIn += row.totalTokensIn;
    summary.tokensOut += row.totalTokensOut;
    if (row.hasEstimatedRuns) summary.estimatedRuns += row.runs;
  }
  return summary;
}

export type SeriesPoint = { dateLocal: string } & Record<string, number | string | null>;

/**
 * One point per day holding each provider's cost under the provider's name (a later row
 * of the same day and provider wins), days ascending; and the providers in order of first
 * appearance.
 */
export function pivotSeriesByDay(series: readonly DailyCost[]): { points: SeriesPoint[]; providers: string[] } {
  const byDay = new Map<string, SeriesPoint>();
  const providers: string[] = [];
  for (const row of series) {
    let point = byDay.get(row.dateLocal);
    if (!point) {
      point = { dateLocal: row.dateLocal } as SeriesPoint;
      byDay.set(row.dateLocal, point);
    }
    point[row.provider] = row.costUsdCents;
    if (!providers.includes(row.provider)) providers.push(row.provider);
  }
  const points = [...byDay.values()].sort((a, b) => (a.dateLocal < b.dateLocal ? -1 : a.dateLocal > b.dateLocal ? 1 : 0));
  return { points, providers };
}

export function isEmptyDashboard(dashboard: CostDashboard | null): boolean {
  return !dashboard || (dashboard.byProvider.length === 0 && dashboard.perTask.length === 0 && dashboard.seriesByDay.length === 0);
}

/** A run's total tokens, a missing count read as 0; null when both are missing. */
export function totalTokens(tokensIn: number | null, tokensOut: number | null): number | null {
  if (tokensIn === null && tokensOut === null) return null;
  return (tokensIn ?? 0) + (tokensOut ?? 0);
}

export function csvFileName(range: TimeRange, kind: CostExportKind): string {
  return `zelk-cost-${range}-${kind}.csv`;
}
