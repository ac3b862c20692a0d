import type { TFunction } from "i18next";
import { useTranslation } from "react-i18next";

const SQUAD_STATUSES = ["pending", "launching", "running", "awaiting_review", "completed", "failed", "cancelled"];

/** A squad status in words; a value this build does not know is shown as it came. */
export function squadStatusText(t: TFunction, status: string): string {
  return SQUAD_STATUSES.includes(status) ? t(`apps.desktop.kanban.squad_status_${status}`) : status;
}

export function SquadHeader(props: { name: string; status: string | null }) {
  const { t } = useTranslation();
  return (
    <header className="rounded-md border-l-4 border-primary bg-card px-4 py-3">
      <h1 className="truncate text-xl font-semibold" title={props.name}>
        {props.name}
      </h1>
      {props.status !== null && (
        <p className="text-sm text-muted-foreground" data-testid="squad-status">
          {t("apps.desktop.kanban.squad_status_label", { status: squadStatusText(t, props.status) })}
        </p>
      )}
    </header>
  );
}
