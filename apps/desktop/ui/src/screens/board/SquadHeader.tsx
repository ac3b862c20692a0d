import { useTranslation } from "react-i18next";

export function SquadHeader(props: { name: string; status: string | null }) {
  const { t } = useTranslation();
  return (
    <header className="rounded-md border-l-4 border-primary bg-card px-4 py-3">
      <h1 className="truncate text-xl font-semibold" title={props.name}>
        {props.name}
      </h1>
      {props.status !== null && (
        <p className="text-sm text-muted-foreground" data-testid="squad-status">
          {t("apps.desktop.kanban.squad_status_label", { status: props.status })}
        </p>
      )}
    </header>
  );
}
