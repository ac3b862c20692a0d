import { useState } from "react";
import { useTranslation } from "react-i18next";
import { commandErrorText } from "../../../api/commandErrorText";
import { apiKeysCreate } from "../../../api/directCalls";
import { knownRefusal } from "../../../api/knownRefusals";
import { toast } from "../../../app/toast";
import { Button, Dialog, Input, Label } from "../../../components/ui";
import { useSingleFlight } from "../../../lib/useSingleFlight";
import { ApiKeyRevealDialog } from "./ApiKeyRevealDialog";
import { API_KEY_NAME_MAX, validateApiKeyName } from "./apiKeyRules";

interface Props {
  onClose: () => void;
  onDone: () => void;
}

/**
 * Names and creates a key, then shows its secret once, in the same dialog. The secret
 * lives only in this component's state: it goes away with the reveal's dismissal. While
 * the create call runs the dialog cannot be dismissed, so its answer always reaches the
 * reveal.
 */
export function ApiKeyCreateDialog({ onClose, onDone }: Props) {
  const { t } = useTranslation();
  const [name, setName] = useState("");
  const [submitting, runOnce] = useSingleFlight();
  const [created, setCreated] = useState<{ name: string; key: string } | null>(null);

  const check = validateApiKeyName(name);
  const showError = !check.ok && name.trim() !== "";
  const close = () => {
    if (!submitting && !created) onClose();
  };

  const submit = () =>
    runOnce(async () => {
      if (!check.ok) return;
      try {
        const answer = await apiKeysCreate({ name: check.name });
        setCreated({ name: answer.name, key: answer.key });
      } catch (error) {
        // Only the error's text is shown; nothing of the request or answer is logged. Without a
        // cloud session the native text is English only: ours is shown and the native one logged.
        if (knownRefusal(error) === "not_signed_in") {
          console.warn("api-keys: api_keys_create refused", commandErrorText(error));
          toast.error(t("apps.desktop.api_keys.error_create_not_signed_in"));
        } else {
          toast.error(t("apps.desktop.api_keys.error_create_failed", { reason: commandErrorText(error) }));
        }
      }
    });

  if (created) {
    return (
      <Dialog
        open
        onClose={close}
        dismissible={false}
        title={t("apps.desktop.api_keys.modal_created_title")}
        description={t("apps.desktop.api_keys.modal_created_subtitle", { name: created.name })}
      >
        <ApiKeyRevealDialog
          apiKey={created.key}
          onDismiss={() => {
            setCreated(null);
            onDone();
          }}
        />
      </Dialog>
    );
  }

  return (
    <Dialog
      open
      onClose={close}
      dismissible={!submitting}
      title={t("apps.desktop.api_keys.modal_create_title")}
      description={t("apps.desktop.api_keys.modal_create_subtitle")}
      footer={
        <>
          <Button variant="outline" disabled={submitting} onClick={close}>
            {t("apps.desktop.common.cancel")}
          </Button>
          <Button type="submit" form="api-key-create-form" disabled={!check.ok || submitting}>
            {submitting ? t("apps.desktop.api_keys.modal_create_submitting") : t("apps.desktop.api_keys.modal_create_submit")}
          </Button>
        </>
      }
    >
      <form
        id="api-key-create-form"
        className="space-y-2"
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        <Label htmlFor="api-key-name">{t("apps.desktop.api_keys.modal_key_name_label")}</Label>
        <Input
          id="api-key-name"
          autoFocus
          autoComplete="off"
          maxLength={API_KEY_NAME_MAX}
          value={name}
          readOnly={submitting}
          onChange={(e) => setName(e.target.value)}
          placeholder={t("apps.desktop.api_keys.modal_key_name_placeholder")}
          aria-invalid={showError}
          data-testid="api-key-name"
        />
        {showError ? (
          <p className="text-xs text-destructive">
            {!check.ok && check.reason === "too_long"
              ? t("apps.desktop.api_keys.error_name_too_long", { max: API_KEY_NAME_MAX })
              : t("apps.desktop.api_keys.error_name_empty")}
          </p>
        ) : null}
      </form>
    </Dialog>
  );
}
