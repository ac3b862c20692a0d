import { Button, cn } from "../../../components/ui";
import { formatKeyDate } from "../../../i18n/format";
import type { PanelLocale } from "./apiKeyRules";

export interface ApiKeyRowProps {
  name: string;
  prefix: string;
  createdByName: string;
  /** A date, or the service's date text (shown as received when it does not parse). */
  createdAt: Date | string;
  lastUsedAt?: Date | string;
  isRevoked: boolean;
  neverLabel: string;
  revealLabel: string;
  revealDisabledTooltip: string;
  revokeLabel: string;
  onRevoke: () => void;
  locale: PanelLocale;
  className?: string;
}

export function ApiKeyRow(props: ApiKeyRowProps) {
  const { name, prefix, createdByName, createdAt, lastUsedAt, isRevoked, locale } = props;
  return (
    <div
      data-testid="api-key-row"
      data-prefix={prefix}
      data-revoked={isRevoked ? "true" : "false"}
      className={
        props.className ??
        cn(
          "flex flex-col gap-3 rounded-lg border bg-card p-4 text-card-foreground md:flex-row md:items-center md:justify-between",
          isRevoked && "opacity-60",
        )
      }
    >
      <div className="min-w-0 space-y-0.5">
        <div className="font-medium wrap-anywhere">{name}</div>
        <div className="font-mono text-sm">{prefix}</div>
        <div className="text-xs text-muted-foreground">
          {createdByName} · {formatKeyDate(createdAt, props.neverLabel, locale)}
        </div>
        <div className="text-xs text-muted-foreground">{formatKeyDate(lastUsedAt, props.neverLabel, locale)}</div>
      </div>
      <div className="flex shrink-0 gap-2">
        {/* A key is shown only once, when it is created. */}
        <span title={props.revealDisabledTooltip}>
          <Button variant="outline" size="sm" disabled>
            {props.revealLabel}
          </Button>
        </span>
        {!isRevoked ? (
          <Button variant="destructive" size="sm" onClick={props.onRevoke}>
            {props.revokeLabel}
          </Button>
        ) : null}
      </div>
    </div>
  );
}
