import { useTranslation } from "react-i18next";
import { CartesianGrid, Legend, Line, LineChart, ResponsiveContainer, Tooltip, XAxis, YAxis } from "recharts";
import { formatMoneyCents, formatShortDate } from "../../i18n/format";
import { providerDisplayName } from "../../lib/providerDisplayName";
import type { DailyCost, TimeRange } from "../../types/records";
import { fillDays, parseDay, pivotSeriesByDay, providerColor, rangeDays } from "./costMath";

const AXIS_TICK = { fontSize: 12, fill: "hsl(var(--muted-foreground))" };

export function CostSeriesChart({ series, range }: { series: DailyCost[]; range: TimeRange }) {
  const { t, i18n } = useTranslation();
  const lang = i18n.language;
  if (series.length === 0) {
    return <p className="py-16 text-center text-sm text-muted-foreground">{t("apps.desktop.cost.chart_no_data")}</p>;
  }
  const pivot = pivotSeriesByDay(series);
  const points = fillDays(pivot.points, pivot.providers, rangeDays(range, pivot.points, Date.now()));
  const money = (value: unknown) => (typeof value === "number" ? formatMoneyCents(value, lang) : String(value ?? ""));
  const day = (value: unknown) => {
    const date = typeof value === "string" ? parseDay(value) : null;
    return date ? formatShortDate(date, lang) : String(value ?? "");
  };

  return (
    <div className="h-[280px] w-full" data-testid="cost-chart">
      <ResponsiveContainer width="100%" height={280}>
        {/* A little room on the left: the widest money label would otherwise touch the edge. */}
        <LineChart data={points} margin={{ top: 10, right: 24, left: 4, bottom: 0 }}>
          <CartesianGrid strokeDasharray="3 3" stroke="hsl(var(--border))" />
          <XAxis dataKey="dateLocal" tick={AXIS_TICK} tickLine={false} tickFormatter={day} />
          {/* Sized to its longest label, so "US$ 1.234,56" is never cut at the left edge. */}
          <YAxis width="auto" tick={AXIS_TICK} tickLine={false} tickFormatter={(v: number) => formatMoneyCents(v, lang)} />
          <Tooltip
            contentStyle={{
              backgroundColor: "hsl(var(--card))",
              border: "1px solid hsl(var(--border))",
              borderRadius: "0.375rem",
              color: "hsl(var(--card-foreground))",
              fontSize: 12,
            }}
            labelFormatter={day}
            formatter={(value) => money(value)}
          />
          <Legend wrapperStyle={{ fontSize: 12 }} />
          {pivot.providers.map((provider) => (
            <Line
              key={provider}
              type="monotone"
              dataKey={provider}
              name={providerDisplayName(provider)}
              stroke={providerColor(provider)}
              strokeWidth={2}
              // Beyond a month of days the dots would only blur the line.
              dot={points.length <= 31 ? { r: 3 } : false}
              activeDot={{ r: 5 }}
              connectNulls
            />
          ))}
        </LineChart>
      </ResponsiveContainer>
    </div>
  );
}
