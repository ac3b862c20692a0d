import { KeyRound } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { commandClient } from "../../../api/commandClient";
import { commandErrorText } from "../../../api/commandErrorText";
import { toast } from "../../../app/toast";
import { formatRelativeTime } from "../../../i18n/format";
import { dateTimeToMs } from "../../../lib/dateTimeToMs";
import { Button } from "../../../components/ui";
import { useSingleFlightByKey } from "../../../lib/useSingleFlight";
import { useProvidersStore } from "../../../stores/providersStore";
import { PROVIDERS, type ProviderConfigView, type ProviderId } from "../../../types/records";
import { ProviderKeyEditor } from "./ProviderKeyEditor";
import { ProviderStatusBadge } from "./ProviderStatusBadge";
import { hasStoredKey, NOT_EDITING, startEditing, type KeyEditing } from "./keyEditing";
import { TabHeading } from "../TabHeading";

export const SETTINGS_PROVIDERS: readonly ProviderId[] = PROVIDERS;

export function ProvidersTab() {
  const { t, i18n } = useTranslation();
  const providers = useProvidersStore((s) => s.providers);
  const loading = useProvidersStore((s) => s.loading);
  const [editing, setEditing] = useState<KeyEditing>(NOT_EDITING);
  // Per provider, one call at a time of each kind: a double click saves, tests or removes once.
  const [saving, runSave] = useSingleFlightByKey<ProviderId>();
  const [testing, runTest] = useSingleFlightByKey<ProviderId>();
  const [removing, runRemove] = useSingleFlightByKey<ProviderId>();

  useEffect(() => {
    void useProvidersStore.getState().load();
  }, []);

  const reload = () => void useProvidersStore.getState().load();
  const failed = (error: unknown) =>
    toast.error(t("apps.desktop.settings.byok_validation_failure", { reason: commandErrorText(error) }));

  const save = (provider: ProviderId, key: string) =>
    runSave(provider, async () => {
      try {
        await commandClient.byokSetKey(provider, key);
        toast.success(t("apps.desktop.toast.settings_saved"));
        setEditing(NOT_EDITING);
        reload();
      } catch (error) {
        failed(error);
      }
    });

  const test = (provider: ProviderId) =>
    runTest(provider, async () => {
      try {
        const view = await commandClient.byokTestConnection(provider);
        if (view?.validationStatus === "valid") {
          const relativeTime = formatRelativeTime(Date.now(), i18n.language);
          toast.success(t("apps.desktop.settings.byok_validation_success", { relativeTime }));
        }
      } catch (error) {
        failed(error);
      }
      reload();
    });

  const remove = (provider: ProviderId) =>
    runRemove(provider, async () => {
      try {
        await commandClient.byokRemoveKey(provider);
        toast.success(t("apps.desktop.toast.byok_removed"));
        reload();
      } catch (error) {
        failed(error);
      }
    });

  const byProvider = new Map<string, ProviderConfigView>(providers.map((p) => [p.provider, p]));
  const anyConfigured = providers.some((p) => p.validationStatus === "valid" || p.validationStatus === "invalid");

  return (
    <section className="space-y-4">
      <TabHeading title={t("apps.desktop.settings.byok_add_heading")} description={t("apps.desktop.settings.byok_encryption_hint")} />

      {loading && providers.length === 0 ? (
        <div className="h-40 animate-pulse rounded-lg bg-muted" aria-busy="true" data-testid="providers-loading" />
      ) : null}

      {!loading && !anyConfigured ? (
        <div
          className="flex items-center gap-2 rounded-lg border border-dashed p-4 text-sm text-muted-foreground"
          data-testid="providers-empty"
        >
          <KeyRound className="size-4" aria-hidden />
          {t("apps.desktop.settings.byok_no_keys_yet")}
        </div>
      ) : null}

      <ul className="divide-y rounded-lg border bg-card text-card-foreground">
        {SETTINGS_PROVIDERS.map((provider) => {
          const record = byProvider.get(provider);
          const status = record?.validationStatus ?? "missing";
          const isEditing = editing.provider === provider;
          return (
            <li
              key={provider}
              className="flex flex-col gap-2 p-3 sm:flex-row sm:items-center sm:justify-between"
              data-testid="provider-row"
              data-provider={provider}
            >
              <div className="min-w-0">
                <div className="font-mono text-sm font-medium">{provider}</div>
                <div className="text-xs text-muted-foreground">
                  <ProviderStatusBadge status={status} />
                  {record?.lastTestedAt ? (
                    <span> · {formatRelativeTime(dateTimeToMs(record.lastTestedAt), i18n.language)}</span>
                  ) : null}
                </div>
              </div>
              <div className="flex shrink-0 items-center gap-2">
                {isEditing ? (
                  <ProviderKeyEditor
                    provider={provider}
                    saving={saving(provider)}
                    value={editing.keyText}
                    onChange={(keyText) => setEditing({ provider, keyText })}
                    onSubmit={() => void save(provider, editing.keyText)}
                    onCancel={() => setEditing(NOT_EDITING)}
                  />
                ) : hasStoredKey(status) ? (
                  <>
                    <Button
                      variant="outline"
                      size="sm"
                      disabled={testing(provider)}
                      onClick={() => void test(provider)}
                    >
                      {t("apps.desktop.settings.byok_test_connection")}
                    </Button>
                    <Button variant="outline" size="sm" disabled={removing(provider)} onClick={() => void remove(provider)}>
                      {t("apps.desktop.settings.byok_delete_key")}
                    </Button>
                  </>
                ) : (
                  <Button variant="outline" size="sm" onClick={() => setEditing((e) => startEditing(e, provider))}>
                    {t("apps.desktop.settings.byok_add_heading")}
                  </Button>
                )}
              </div>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
