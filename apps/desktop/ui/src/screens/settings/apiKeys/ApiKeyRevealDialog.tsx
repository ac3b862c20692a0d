import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "../../../app/toast";
import { Button } from "../../../components/ui";
import { copyToClipboard, keyBoxLabel, REVEAL_DISMISS_DELAY_MS } from "./apiKeyRules";

interface Props {
  apiKey: string;
  onDismiss: () => void;
}

/**
 * The reveal step of the create dialog: it replaces the form inside the same dialog, so no
 * moment passes without a modal around the new key. The only way out is the dismiss
 * button, after a short wait.
 */
export function ApiKeyRevealDialog({ apiKey, onDismiss }: Props) {
  const { t } = useTranslation();
  const [secondsLeft, setSecondsLeft] = useState(Math.ceil(REVEAL_DISMISS_DELAY_MS / 1000));
  const [canDismiss, setCanDismiss] = useState(false);
  const copyRef = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    // The form's focused button is gone: the copy button is what the user needs next.
    copyRef.current?.focus();
    const tick = window.setInterval(() => setSecondsLeft((s) => Math.max(0, s - 1)), 1000);
    const enable = window.setTimeout(() => setCanDismiss(true), REVEAL_DISMISS_DELAY_MS);
    return () => {
      window.clearInterval(tick);
      window.clearTimeout(enable);
    };
  }, []);

  const copy = async () => {
    if (await copyToClipboard(apiKey)) toast.success(t("apps.desktop.api_keys.copy_success"));
    else toast.error(t("apps.desktop.api_keys.copy_failed"));
  };

  return (
    <div className="space-y-4">
      <div className="rounded-md border border-warning/50 bg-warning/10 p-3 text-sm text-foreground">
        <p className="font-semibold">{t("apps.desktop.api_keys.modal_created_warning_heading")}</p>
        <p>{t("apps.desktop.api_keys.modal_created_warning")}</p>
      </div>
      <div className="space-y-1">
        <p className="text-sm font-medium">{t("apps.desktop.api_keys.modal_created_key_label")}</p>
        <div
          className="overflow-x-auto rounded-md border bg-muted p-2 font-mono text-sm whitespace-nowrap"
          aria-label={keyBoxLabel(apiKey)}
          role="textbox"
          aria-readonly="true"
          data-testid="api-key-secret"
        >
          {apiKey}
        </div>
      </div>
      <div className="flex items-center justify-between gap-2">
        <Button ref={copyRef} variant="outline" onClick={() => void copy()}>
          {t("apps.desktop.api_keys.copy_button")}
        </Button>
        {!canDismiss ? (
          <span aria-live="polite" className="text-xs text-muted-foreground tabular-nums" data-testid="api-key-wait">
            {t("apps.desktop.api_keys.dismiss_wait_hint", { seconds: secondsLeft })}
          </span>
        ) : null}
      </div>
      <div className="mt-6 flex justify-end gap-2">
        <Button disabled={!canDismiss} onClick={onDismiss} data-testid="api-key-dismiss">
          {t("apps.desktop.api_keys.dismiss_button")}
        </Button>
      </div>
    </div>
  );
}
