import { Receipt } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useParams } from "react-router";
import { captureEvent } from "../../api/captureEvent";
import { commandClient } from "../../api/commandClient";
import { commandErrorText } from "../../api/commandErrorText";
import { homeDir, pickCsvSaveTarget } from "../../api/pluginCalls";
import { toast } from "../../app/toast";
import { EmptyState } from "../../components/EmptyState";
import { costEntryKey, selectCostEntry, useCostStore } from "../../stores/costStore";
import { useProjectsStore } from "../../stores/projectsStore";
import type { CostExportKind, TimeRange } from "../../types/records";
import { CostSeriesChart } from "./CostSeriesChart";
import { CostSummaryCard } from "./CostSummaryCard";
import { csvFileName, isEmptyDashboard } from "./costMath";
import { ExportCsvMenu } from "./ExportCsvMenu";
import { PerTaskCostTable } from "./PerTaskCostTable";
import { RangeSelect } from "./RangeSelect";

function LoadingBlocks({ label }: { label: string }) {
  return (
    <div aria-busy="true" className="space-y-4" data-testid="cost-loading">
      <div className="h-24 animate-pulse rounded-lg bg-muted">
        <span className="sr-only">{label}</span>
      </div>
      <div className="h-72 animate-pulse rounded-lg bg-muted" />
      <div className="h-64 animate-pulse rounded-lg bg-muted" />
    </div>
  );
}

/**
 * What one project's agent runs cost over a chosen range. The range selector stays above
 * every state, the empty one included, so older runs remain reachable by a longer range.
 */
export function CostAnalyticsPage() {
  const { t } = useTranslation();
  const { projectId } = useParams();
  const [range, setRange] = useState<TimeRange>("last7_days");
  const [menuOpen, setMenuOpen] = useState(false);
  const reported = useRef(false);
  const entry = useCostStore((s) => selectCostEntry(s, costEntryKey(projectId ?? "no-project", range)));
  const projectName = useProjectsStore((s) => s.projects.find((p) => p.id === projectId)?.name ?? null);

  useEffect(() => {
    if (!projectId) return;
    void useCostStore
      .getState()
      .load(projectId, range)
      .then((dashboard) => {
        if (dashboard && !reported.current) {
          reported.current = true;
          void captureEvent("cost_analytics_viewed", { project_id: projectId, range });
        }
      });
  }, [projectId, range]);

  const exportCsv = async (kind: CostExportKind) => {
    if (!projectId) return;
    setMenuOpen(false);
    try {
      // The dialog opens in the home folder, not in the program's working folder.
      const home = await homeDir().catch((error: unknown) => {
        console.warn("cost: the home folder is not known; the dialog opens where it likes", error);
        return null;
      });
      const name = csvFileName(range, kind);
      const path = await pickCsvSaveTarget(home ? `${home.replace(/\/+$/, "")}/${name}` : name);
      if (!path) return;
      await commandClient.costExportCsv(projectId, range, path, kind);
      toast.success(t("apps.desktop.cost.csv_exported_toast", { path }));
    } catch (error) {
      toast.error(t("apps.desktop.cost.csv_export_failed_toast", { reason: commandErrorText(error) }));
    }
  };

  const { dashboard, loading, error } = entry;
  let body;
  if (loading && !dashboard) {
    body = <LoadingBlocks label={t("apps.desktop.cost.loading")} />;
  } else if (error && !dashboard) {
    body = (
      <div role="alert" className="rounded-lg border border-destructive bg-destructive/10 p-4 text-sm text-destructive">
        {error}
      </div>
    );
  } else if (!dashboard || isEmptyDashboard(dashboard)) {
    body = (
      <EmptyState
        icon={Receipt}
        title={t("apps.desktop.empty_state.no_cost_data_heading")}
        description={t("apps.desktop.cost.empty_state_hint")}
      />
    );
  } else {
    body = (
      <>
        <CostSummaryCard byProvider={dashboard.byProvider} />
        <section className="rounded-lg border bg-card text-card-foreground">
          <header className="flex items-center justify-between gap-2 border-b px-4 py-3">
            <h2 className="text-sm font-semibold">{t("apps.desktop.cost.chart_label_over_time")}</h2>
            <ExportCsvMenu open={menuOpen} onOpenChange={setMenuOpen} onExport={(kind) => void exportCsv(kind)} />
          </header>
          <div className="p-4">
            <CostSeriesChart series={dashboard.seriesByDay} range={range} />
          </div>
        </section>
        <section className="space-y-3">
          <h2 className="text-base font-semibold">{t("apps.desktop.cost.per_task_title")}</h2>
          <PerTaskCostTable rows={dashboard.perTask} />
        </section>
      </>
    );
  }

  return (
    <div className="container space-y-6 py-6" data-testid="cost-page">
      <header className="flex flex-wrap items-center justify-between gap-4">
        <h1 className="min-w-0 text-2xl font-semibold break-words" data-testid="cost-title">
          {projectName === null ? t("apps.desktop.cost.page_title") : t("apps.desktop.cost.page_title_project", { name: projectName })}
        </h1>
        <RangeSelect range={range} onChange={setRange} />
      </header>
      {body}
    </div>
  );
}
