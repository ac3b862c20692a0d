import { useState } from "react";
import { useTranslation } from "react-i18next";
import { commandErrorText } from "../../../api/commandErrorText";
import { apiKeysRevoke } from "../../../api/directCalls";
import { toast } from "../../../app/toast";
import { Button, Dialog, Input, Label } from "../../../components/ui";
import type { ApiKey } from "../../../types/records";
import { REVOKE_VERBS, revokePhrase, type PanelLocale } from "./apiKeyRules";

interface Props {
  apiKey: ApiKey;
  locale: PanelLocale;
  onClose: () => void;
  onConfirmed: () => void;
}

/** Revokes a key once the language's verb and the key's name have been typed exactly. */
export function ApiKeyRevokeDialog({ apiKey, locale, onClose, onConfirmed }: Props) {
  const { t } = useTranslation();
  const [typed, setTyped] = useState("");
  const [revoking, setRevoking] = useState(false);
  const expected = revokePhrase(locale, apiKey.name);
  const matches = typed === expected;

  const confirm = async () => {
    setRevoking(true);
    try {
      await apiKeysRevoke(apiKey.id);
      toast.success(t("apps.desktop.api_keys.revoke_success"));
      onConfirmed();
    } catch (error) {
      toast.error(t("apps.desktop.api_keys.error_revoke_failed", { reason: commandErrorText(error) }));
      setRevoking(false);
    }
  };

  return (
    <Dialog
      open
      onClose={onClose}
      title={t("apps.desktop.api_keys.revoke_confirm_title", { name: apiKey.name })}
      description={t("apps.desktop.api_keys.revoke_confirm_body")}
      footer={
        <>
          <Button variant="outline" onClick={onClose}>
            {t("apps.desktop.common.cancel")}
          </Button>
          <Button
            className="bg-rose-600 text-white hover:bg-rose-700"
            disabled={!matches || revoking}
            onClick={() => void confirm()}
            data-testid="api-key-revoke-confirm"
          >
            {revoking ? t("apps.desktop.api_keys.revoke_submitting") : t("apps.desktop.api_keys.revoke_cta")}
          </Button>
        </>
      }
    >
      <div className="space-y-2">
        <Label htmlFor="api-key-revoke-phrase">
          {t("apps.desktop.api_keys.revoke_typed_label", { verb: REVOKE_VERBS[locale], name: apiKey.name })}
        </Label>
        <Input
          id="api-key-revoke-phrase"
          autoFocus
          autoComplete="off"
          autoCorrect="off"
          autoCapitalize="off"
          spellCheck={false}
          maxLength={1024}
          className="font-mono"
          placeholder={expected}
          value={typed}
          onChange={(e) => setTyped(e.target.value)}
          data-testid="api-key-revoke-input"
        />
        <p
          aria-live="polite"
          className={matches ? "text-xs text-emerald-600 dark:text-emerald-400" : "text-xs text-muted-foreground"}
        >
          {matches ? t("apps.desktop.api_keys.revoke_typed_match") : t("apps.desktop.api_keys.revoke_typed_idle")}
        </p>
      </div>
    </Dialog>
  );
}
