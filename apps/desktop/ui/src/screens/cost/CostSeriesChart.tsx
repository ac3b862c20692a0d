import { useTranslation } from "react-i18next";
import { CartesianGrid, Legend, Line, LineChart, ResponsiveContainer, Tooltip, XAxis, YAxis } from "recharts";
import { formatMoneyCents } from "../../i18n/format";
import type { DailyCost } from "../../types/records";
import { pivotSeriesByDay, providerColor } from "./costMath";

const AXIS_TICK = { fontSize: 12, fill: "hsl(var(--muted-foreground))" };

export function CostSeriesChart({ series }: { series: DailyCost[] }) {
  const { t, i18n } = useTranslation();
  const lang = i18n.language;
  if (series.length === 0) {
    return <p className="py-16 text-center text-sm text-muted-foreground">{t("apps.desktop.cost.chart_no_data")}</p>;
  }
  const { points, providers } = pivotSeriesByDay(series);
  const money = (value: unknown) => (typeof value === "number" ? formatMoneyCents(value, lang) : String(value ?? ""));

  return (
    <div className="h-[280px] w-full" data-testid="cost-chart">
      <ResponsiveContainer width="100%" height={280}>
        <LineChart data={points} margin={{ top: 10, right: 24, left: 0, bottom: 0 }}>
          <CartesianGrid strokeDasharray="3 3" stroke="hsl(var(--border))" />
          <XAxis dataKey="dateLocal" tick={AXIS_TICK} tickLine={false} />
          <YAxis tick={AXIS_TICK} tickLine={false} tickFormatter={(v: number) => formatMoneyCents(v, lang)} />
          <Tooltip
            contentStyle={{
              backgroundColor: "hsl(var(--card))",
              border: "1px solid hsl(var(--border))",
              borderRadius: "0.375rem",
              fontSize: 12,
            }}
            formatter={(value) => money(value)}
          />
          <Legend wrapperStyle={{ fontSize: 12 }} />
          {providers.map((provider) => (
            <Line
              key={provider}
              type="monotone"
              dataKey={provider}
              name={provider}
              stroke={providerColor(provider)}
              strokeWidth={2}
              dot={{ r: 3 }}
              activeDot={{ r: 5 }}
              connectNulls
            />
          ))}
        </LineChart>
      </ResponsiveContainer>
    </div>
  );
}
