import { useTranslation } from "react-i18next";
import { formatCount, formatMoneyCents } from "../../i18n/format";
import type { ProviderRollup } from "../../types/records";
import { providerDisplayName } from "../../lib/providerDisplayName";
import { summarize } from "./costMath";

/** The one agent all runs without a recorded cost belong to, or null when they are several agents' (or none). */
function soleEstimatedAgent(rows: readonly ProviderRollup[]): string | null {
  const agents = new Set(rows.filter((r) => r.hasEstimatedRuns && r.runs > 0).map((r) => r.provider));
  return agents.size === 1 ? [...agents][0]! : null;
}

export function CostSummaryCard({ byProvider }: { byProvider: ProviderRollup[] }) {
  const { t, i18n } = useTranslation();
  const lang = i18n.language;
  const s = summarize(byProvider);
  const agent = soleEstimatedAgent(byProvider);
  return (
    <section
      aria-label={t("apps.desktop.cost.total_cost_label")}
      className="rounded-lg border border-l-4 border-l-primary bg-card p-5 text-card-foreground"
      data-testid="cost-summary"
    >
      <h2 className="text-sm font-medium text-muted-foreground">{t("apps.desktop.cost.total_cost_label")}</h2>
      <p className="mt-1 text-3xl font-semibold tabular-nums" data-testid="cost-total">
        {formatMoneyCents(s.totalCents, lang)}
      </p>
      <p className="mt-1 text-sm text-muted-foreground tabular-nums">
        {t("apps.desktop.cost.tokens_in", { count: s.tokensIn, tokensIn: formatCount(s.tokensIn, lang) })}
        {" · "}
        {t("apps.desktop.cost.tokens_out", { count: s.tokensOut, tokensOut: formatCount(s.tokensOut, lang) })}
      </p>
      {s.estimatedRuns > 0 && (
        <p className="mt-2 text-xs text-muted-foreground" data-testid="cost-estimated">
          {agent
            ? t("apps.desktop.cost.estimated_runs_caption_agent", { count: s.estimatedRuns, provider: providerDisplayName(agent) })
            : t("apps.desktop.cost.estimated_runs_caption", { count: s.estimatedRuns })}
        </p>
      )}
    </section>
  );
}
