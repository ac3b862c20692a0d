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

/**
 * The theme token of each agent's line: a light and a dark value each, so every line and
 * its legend text stay readable on the card of both themes.
 */
export const PROVIDER_CHART_TOKENS: Readonly<Record<string, string>> = {
  claude_code: "--chart-claude-code",
  codex_cli: "--chart-codex-cli",
  cursor_cli: "--chart-cursor-cli",
  aider: "--chart-aider",
  cline: "--chart-cline",
  open_code: "--chart-open-code",
  ollama: "--chart-ollama",
};

/** Line colours per provider; any other provider gets the chart's default. */
export const PROVIDER_COLORS: Readonly<Record<string, string>> = Object.fromEntries(
  Object.entries(PROVIDER_CHART_TOKENS).map(([provider, token]) => [provider, `hsl(var(${token}))`]),
);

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

const DAY_MS = 86_400_000;
const RANGE_DAYS: Record<TimeRange, number | null> = { last7_days: 7, last30_days: 30, last90_days: 90, all_time: null };
// Ten years of days: beyond that a chart of single days says nothing, so the gaps stay.
const MAX_FILLED_DAYS = 3_660;
const DAY_TEXT = /^(\d{4})-(\d{2})-(\d{2})$/;

const pad2 = (n: number) => String(n).padStart(2, "0");

/** The local calendar day of a moment, written as the roll-up writes its days: 2026-01-31. */
export function localDay(ms: number): string {
  const d = new Date(ms);
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

/** A roll-up day as a local date at midnight; null for a text that is no day. */
export function parseDay(day: string): Date | null {
  const m = DAY_TEXT.exec(day);
  if (!m) return null;
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return Number.isNaN(d.getTime()) ? null : d;
}

/** Every day from `first` to `last`, both included; empty when either is no day or the span is too long. */
export function daysBetween(first: string, last: string): string[] {
  const a = DAY_TEXT.exec(first);
  const b = DAY_TEXT.exec(last);
  if (!a || !b) return [];
  // Counted in UTC so that a daylight-saving change never skips or repeats a day.
  const start = Date.UTC(Number(a[1]), Number(a[2]) - 1, Number(a[3]));
  const end = Date.UTC(Number(b[1]), Number(b[2]) - 1, Number(b[3]));
  const count = Math.round((end - start) / DAY_MS) + 1;
  if (!Number.isFinite(count) || count < 1 || count > MAX_FILLED_DAYS) return [];
  return Array.from({ length: count }, (_, i) => {
    const d = new Date(start + i * DAY_MS);
    return `${d.getUTCFullYear()}-${pad2(d.getUTCMonth() + 1)}-${pad2(d.getUTCDate())}`;
  });
}

/**
 * The days the chart shows for a range: from the range's first day (the first day with
 * runs for all time) to today, or to a later day with runs should the clock lag behind.
 */
export function rangeDays(range: TimeRange, points: readonly SeriesPoint[], now: number): string[] {
  if (points.length === 0) return [];
  const firstWithRuns = points[0]!.dateLocal;
  const lastWithRuns = points[points.length - 1]!.dateLocal;
  const span = RANGE_DAYS[range];
  let first = span === null ? firstWithRuns : localDay(now - span * DAY_MS);
  if (firstWithRuns < first) first = firstWithRuns;
  const today = localDay(now);
  return daysBetween(first, lastWithRuns > today ? lastWithRuns : today);
}

/**
 * The pivoted points with every day of `days` present: a provider without runs on a day
 * spent nothing that day, so it reads 0; a recorded null cost stays null (bridged).
 */
export function fillDays(points: readonly SeriesPoint[], providers: readonly string[], days: readonly string[]): SeriesPoint[] {
  const byDay = new Map(points.map((p) => [p.dateLocal, p]));
  for (const day of days) if (!byDay.has(day)) byDay.set(day, { dateLocal: day } as SeriesPoint);
  const filled = [...byDay.values()].map((point) => {
    const copy = { ...point } as SeriesPoint;
    for (const provider of providers) if (!(provider in copy)) copy[provider] = 0;
    return copy;
  });
  return filled.sort((a, b) => (a.dateLocal < b.dateLocal ? -1 : a.dateLocal > b.dateLocal ? 1 : 0));
}

export function isEmptyDashboard(dashboard: CostDashboard | null): boolean {
  return !dashboard || (dashboard.byProvider.length === 0 && dashboard.perTask.length === 0 && dashboard.seriesByDay.length === 0);
}

/** A run's total tokens, a missing count read as 0; null when both are missing. */
export function totalTokens(tokensIn: number | null, tokensOut: number | null): number | null {
  if (tokensIn === null && tokensOut === null) return null;
  return (tokensIn ?? 0) + (tokensOut ?? 0);
}

/** The export's file name in words a person reads: zelk-cost-last-7-days-per-task.csv. */
export function csvFileName(range: TimeRange, kind: CostExportKind): string {
  const words = (id: string) => id.replace(/_/g, "-").replace(/([a-z])(\d)/g, "$1-$2");
  return `zelk-cost-${words(range)}-${words(kind)}.csv`;
}
