import { useTranslation } from "react-i18next";
import { formatCount, formatMoneyCents, formatRelativeTime, formatRunDuration } from "../../i18n/format";
import { dateTimeToMs } from "../../lib/dateTimeToMs";
import { providerDisplayName } from "../../lib/providerDisplayName";
import type { TaskCost } from "../../types/records";
import { totalTokens } from "./costMath";
import { OutcomeBadge } from "./OutcomeBadge";

const HEAD = "px-3 py-2 text-xs font-medium uppercase tracking-wide text-muted-foreground";

export function PerTaskCostTable({ rows }: { rows: TaskCost[] }) {
  const { t, i18n } = useTranslation();
  const lang = i18n.language;
  if (rows.length === 0) return null;
  const na = t("apps.desktop.cost.currency_not_available");
  const now = Date.now();

  return (
    <div className="overflow-x-auto rounded-lg border">
      <table className="w-full text-sm tabular-nums" data-testid="cost-table">
        <thead className="bg-muted/60">
          <tr>
            <th className={`${HEAD} text-left`}>{t("apps.desktop.cost.table_col_task")}</th>
            <th className={`${HEAD} text-left`}>{t("apps.desktop.cost.table_col_squad")}</th>
            <th className={`${HEAD} text-left`}>{t("apps.desktop.cost.table_col_agent")}</th>
            <th className={`${HEAD} text-right`}>{t("apps.desktop.cost.table_col_avg_duration")}</th>
            <th className={`${HEAD} text-right`}>{t("apps.desktop.cost.table_col_total_tokens")}</th>
            <th className={`${HEAD} text-right`}>{t("apps.desktop.cost.table_col_total_cost")}</th>
            <th className={`${HEAD} text-left`}>{t("apps.desktop.cost.table_col_outcome")}</th>
            <th className={`${HEAD} text-left`}>{t("apps.desktop.cost.table_col_recorded_at")}</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((row, index) => {
            const tokens = totalTokens(row.tokensIn, row.tokensOut);
            return (
              <tr key={`${row.taskId}:${index}`} className="border-t hover:bg-muted/40">
                <td className="px-3 py-2">{row.taskName}</td>
                <td className="px-3 py-2">{row.squadName}</td>
                <td className="px-3 py-2">{providerDisplayName(row.provider)}</td>
                <td className="px-3 py-2 text-right">{formatRunDuration(row.durationMs)}</td>
                <td className="px-3 py-2 text-right">{tokens === null ? na : formatCount(tokens, lang)}</td>
                <td className="px-3 py-2 text-right">
                  {row.costUsdCents === null ? na : formatMoneyCents(row.costUsdCents, lang)}
                </td>
                <td className="px-3 py-2">
                  <OutcomeBadge outcome={row.outcome} />
                </td>
                <td className="px-3 py-2 text-muted-foreground">{formatRelativeTime(dateTimeToMs(row.recordedAt), lang, now)}</td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}
