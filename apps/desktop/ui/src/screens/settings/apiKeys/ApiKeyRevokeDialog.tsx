import { useTranslation } from "react-i18next";
import { apiKeysRevoke } from "../../../api/directCalls";
import { knownRefusal } from "../../../api/knownRefusals";
import type { ApiKey } from "../../../types/records";
import { TypedConfirmDialog } from "../TypedConfirmDialog";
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
  const expected = revokePhrase(locale, apiKey.name);
  return (
    <TypedConfirmDialog
      title={t("apps.desktop.api_keys.revoke_confirm_title", { name: apiKey.name })}
      description={t("apps.desktop.api_keys.revoke_confirm_body")}
      expected={expected}
      label={t("apps.desktop.api_keys.revoke_typed_label", { verb: REVOKE_VERBS[locale], name: apiKey.name })}
      placeholder={expected}
      hint={{ idle: t("apps.desktop.api_keys.revoke_typed_idle"), match: t("apps.desktop.api_keys.revoke_typed_match") }}
      inputClassName="font-mono"
      confirmText={t("apps.desktop.api_keys.revoke_cta")}
      busyText={t("apps.desktop.api_keys.revoke_submitting")}
      confirmVariant="default"
      confirmClassName="bg-destructive text-destructive-foreground hover:bg-destructive/90"
      testId="api-key-revoke"
      run={() => apiKeysRevoke(apiKey.id)}
      successText={t("apps.desktop.api_keys.revoke_success")}
      failureText={(reason, error) => {
        if (knownRefusal(error) !== "not_signed_in") return t("apps.desktop.api_keys.error_revoke_failed", { reason });
        console.warn("api-keys: api_keys_revoke refused", reason);
        return t("apps.desktop.api_keys.error_revoke_not_signed_in");
      }}
      onClose={onClose}
      onDone={onConfirmed}
    />
  );
}
