import { useTranslation } from "react-i18next";
import type { ValidationStatus } from "../../../types/records";

const COLOURS: Record<ValidationStatus | "skipped", string> = {
  valid: "text-success",
  invalid: "text-destructive",
  validating: "text-warning",
  missing: "text-muted-foreground",
  skipped: "text-muted-foreground",
  untested: "text-muted-foreground",
};

export function ProviderStatusBadge({ status }: { status: ValidationStatus | "skipped" }) {
  const { t } = useTranslation();
  const text = t(`apps.desktop.settings.byok_status_${status}`);
  return (
    <span className={`text-xs font-medium ${COLOURS[status]}`} data-testid="provider-status" data-status={status}>
      {text}
    </span>
  );
}
