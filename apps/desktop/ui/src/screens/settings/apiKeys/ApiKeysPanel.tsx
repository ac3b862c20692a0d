import { ExternalLink } from "lucide-react";
import { useCallback, useEffect, useId, useState } from "react";
import { useTranslation } from "react-i18next";
import { commandErrorText } from "../../../api/commandErrorText";
import { apiKeysList } from "../../../api/directCalls";
import { knownRefusal } from "../../../api/knownRefusals";
import { openExternal } from "../../../api/pluginCalls";
import { Button } from "../../../components/ui";
import type { ApiKey } from "../../../types/records";
import { ApiKeyCreateDialog } from "./ApiKeyCreateDialog";
import { ApiKeyRevokeDialog } from "./ApiKeyRevokeDialog";
import { ApiKeyRow } from "./ApiKeyRow";
import { apiKeysPageUrl, panelLocale } from "./apiKeyRules";
import { TabHeading } from "../TabHeading";

export function ApiKeysPanel() {
  const { t, i18n } = useTranslation();
  const locale = panelLocale(i18n.language);
  const [rows, setRows] = useState<ApiKey[] | null>(null);
  const [loading, setLoading] = useState(true);
  // The reason is kept raw; it becomes display text in the current language below.
  const [loadError, setLoadError] = useState<{ notSignedIn: boolean; reason: string } | null>(null);
  const [creating, setCreating] = useState(false);
  const [revoking, setRevoking] = useState<ApiKey | null>(null);

  const load = useCallback(async () => {
    setLoading(true);
    setLoadError(null);
    try {
      setRows((await apiKeysList()).rows ?? []);
    } catch (error) {
      // Without a cloud session the native text says so in English only: say it in ours.
      const notSignedIn = knownRefusal(error) === "not_signed_in";
      if (notSignedIn) console.warn("api-keys: api_keys_list refused", error);
      setLoadError({ notSignedIn, reason: commandErrorText(error) });
      setRows([]);
    }
    setLoading(false);
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  const createReasonId = useId();
  const signedOut = loadError?.notSignedIn === true;
  const list = rows ?? [];
  const noActiveKey = !list.some((row) => !row.revoked_at);

  return (
    <section className="space-y-4">
      <div className="flex items-start justify-between gap-4">
        <TabHeading title={t("apps.desktop.api_keys.page_title")} description={t("apps.desktop.api_keys.page_intro")} />
        <Button variant="outline" size="sm" onClick={() => void openExternal(apiKeysPageUrl(locale))}>
          <ExternalLink className="size-4" aria-hidden />
          {t("apps.desktop.api_keys.open_in_browser")}
        </Button>
      </div>
      <div className="flex flex-wrap items-center justify-end gap-3">
        {/* Without a cloud session a key cannot be created: say so before a name is typed. */}
        {signedOut ? (
          <p id={createReasonId} className="text-sm text-muted-foreground" data-testid="api-keys-create-reason">
            {t("apps.desktop.api_keys.create_needs_sign_in")}
          </p>
        ) : null}
        <Button
          disabled={signedOut}
          aria-describedby={signedOut ? createReasonId : undefined}
          onClick={() => setCreating(true)}
        >
          {t("apps.desktop.api_keys.create_cta")}
        </Button>
      </div>

      {loading ? <div className="h-24 animate-pulse rounded-lg bg-muted" aria-busy="true" /> : null}
      {loadError !== null ? (
        <div
          role="status"
          className="rounded-lg border border-destructive/50 bg-destructive/10 p-3 text-sm text-destructive"
          data-testid="api-keys-load-error"
        >
          {loadError.notSignedIn
            ? t("apps.desktop.api_keys.load_error_not_signed_in")
            : t("apps.desktop.api_keys.load_error", { reason: loadError.reason })}
        </div>
      ) : null}
      {!loading && loadError === null && noActiveKey ? (
        <div className="rounded-lg border border-dashed p-4 text-sm text-muted-foreground" data-testid="api-keys-empty">
          {t("apps.desktop.api_keys.empty_no_keys")}
        </div>
      ) : null}

      {list.length > 0 ? (
        <div className="space-y-2">
          {list.map((row) => (
            <ApiKeyRow
              key={row.id}
              name={row.name}
              prefix={row.prefix}
              createdByName={row.created_by_user_id}
              createdAt={row.created_at}
              lastUsedAt={row.last_used_at ?? undefined}
              isRevoked={Boolean(row.revoked_at)}
              neverLabel={t("apps.desktop.api_keys.last_used_never")}
              revealLabel={t("apps.desktop.api_keys.action_reveal")}
              revealDisabledTooltip={t("apps.desktop.api_keys.reveal_disabled_tooltip")}
              revokeLabel={t("apps.desktop.api_keys.action_revoke")}
              onRevoke={() => setRevoking(row)}
              locale={locale}
            />
          ))}
        </div>
      ) : null}

      {creating ? (
        <ApiKeyCreateDialog
          onClose={() => setCreating(false)}
          onDone={() => {
            setCreating(false);
            void load();
          }}
        />
      ) : null}
      {revoking ? (
        <ApiKeyRevokeDialog
          apiKey={revoking}
          locale={locale}
          onClose={() => setRevoking(null)}
          onConfirmed={() => {
            setRevoking(null);
            void load();
          }}
        />
      ) : null}
    </section>
  );
}
