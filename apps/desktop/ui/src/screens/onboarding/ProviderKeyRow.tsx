import { Eye, EyeOff, Trash2 } from "lucide-react";
import { useId, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { Badge, Button, type BadgeVariant } from "../../components/ui";
import { formatTestedAt } from "../../i18n/format";
import { useSingleFlight } from "../../lib/useSingleFlight";
import type { ProviderId, ValidationStatus } from "../../types/records";
import type { KeyNote } from "./providerKeyActions";

export interface ProviderKeyRowProps {
  provider: ProviderId;
  displayName: string;
  /** The provider's validation status, or "missing" when it has no record. */
  status: ValidationStatus | "skipped";
  agentInstalled: boolean;
  lastTestedAtMs: number | null;
  /** Saves and tests the key; resolves to the line to show under the row, if any. */
  onSubmit: (key: string) => Promise<KeyNote | null>;
  onRemove: () => Promise<void>;
}

const STATUS_BADGES: Partial<Record<ProviderKeyRowProps["status"], { key: string; variant: BadgeVariant }>> = {
  validating: { key: "apps.desktop.onboarding.step2_validating", variant: "secondary" },
  valid: { key: "apps.desktop.onboarding.step2_validated", variant: "success" },
  invalid: { key: "apps.desktop.onboarding.step2_invalid_key", variant: "destructive" },
  skipped: { key: "apps.desktop.onboarding.step2_skipped", variant: "warning" },
};

/** One provider's key form. Each row has its own busy flag, so rows save independently. */
export function ProviderKeyRow({
  provider,
  displayName,
  status,
  agentInstalled,
  lastTestedAtMs,
  onSubmit,
  onRemove,
}: ProviderKeyRowProps) {
  const { t, i18n } = useTranslation();
  const [key, setKey] = useState("");
  const [shown, setShown] = useState(false);
  // One action at a time per row, however fast the buttons are pressed.
  const [busy, runOnce] = useSingleFlight();
  const [note, setNote] = useState<KeyNote | null>(null);
  const noteId = useId();
  const label = t("apps.desktop.onboarding.step2_key_aria_label", { provider: displayName });
  const badge = STATUS_BADGES[status];
  const error = note?.tone === "error";

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (key.length === 0) return;
    const text = key;
    return runOnce(async () => {
      setNote(null);
      // The secret leaves the field before the call, whatever its outcome.
      setKey("");
      setNote(await onSubmit(text));
    });
  };

  const remove = () =>
    runOnce(async () => {
      setNote(null);
      await onRemove();
    });

  return (
    <form
      aria-label={label}
      onSubmit={(e) => void submit(e)}
      className="flex flex-col gap-2 rounded-md border p-4"
      data-provider={provider}
    >
      <div className="flex flex-wrap items-center gap-2">
        <span className="text-sm font-semibold">{displayName}</span>
        {agentInstalled ? (
          <Badge variant="secondary">{t("apps.desktop.onboarding.step2_cli_installed")}</Badge>
        ) : (
          <Badge variant="warning">{t("apps.desktop.onboarding.step2_cli_not_installed")}</Badge>
        )}
        {badge ? (
          <Badge variant={badge.variant} data-testid="key-status">
            {t(badge.key)}
          </Badge>
        ) : null}
      </div>
      {lastTestedAtMs ? (
        <p className="text-xs text-muted-foreground">
          {t("apps.desktop.onboarding.step2_last_tested", { time: formatTestedAt(lastTestedAtMs, i18n.language) })}
        </p>
      ) : null}
      <div className="flex items-center gap-2">
        <div className="relative flex-1">
          <input
            type={shown ? "text" : "password"}
            value={key}
            onChange={(e) => setKey(e.target.value)}
            placeholder={t("apps.desktop.onboarding.step2_key_placeholder")}
            aria-label={label}
            aria-describedby={note ? noteId : undefined}
            aria-invalid={error ? true : undefined}
            autoComplete="off"
            spellCheck={false}
            className="h-9 w-full rounded-md border border-input bg-background pr-9 pl-3 font-mono text-sm aria-invalid:border-destructive"
          />
          <button
            type="button"
            onClick={() => setShown((s) => !s)}
            aria-label={t(shown ? "apps.desktop.onboarding.step2_hide_key" : "apps.desktop.onboarding.step2_show_key")}
            className="absolute inset-y-0 right-0 flex w-9 items-center justify-center text-muted-foreground hover:text-foreground"
          >
            {shown ? <EyeOff className="h-4 w-4" aria-hidden /> : <Eye className="h-4 w-4" aria-hidden />}
          </button>
        </div>
        <Button type="submit" size="md" disabled={busy || key.length === 0}>
          {t("apps.desktop.onboarding.step2_save_and_test")}
        </Button>
        {status !== "missing" ? (
          <Button
            variant="ghost"
            size="icon"
            disabled={busy}
            onClick={() => void remove()}
            aria-label={t("apps.desktop.onboarding.step2_remove_key")}
          >
            <Trash2 className="h-4 w-4" aria-hidden />
          </Button>
        ) : null}
      </div>
      {note ? (
        <p
          id={noteId}
          role="alert"
          className={error ? "text-xs text-destructive" : "text-xs text-warning"}
          data-testid="key-note"
        >
          {note.text}
        </p>
      ) : null}
      <p className="text-xs text-muted-foreground">{t("apps.desktop.onboarding.step2_what_we_dont_store")}</p>
    </form>
  );
}
