import { KeyRound } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { commandClient } from "../../../api/commandClient";
import { keyChangeFailureText, keyTestAnswerText, keyTestFailureText } from "../../../api/keyTestText";
import { toast } from "../../../app/toast";
import { formatRelativeTime } from "../../../i18n/format";
import { dateTimeToMs } from "../../../lib/dateTimeToMs";
import { providerDisplayName } from "../../../lib/providerDisplayName";
import { Button, cn } from "../../../components/ui";
import { useSingleFlightByKey } from "../../../lib/useSingleFlight";
import { useProvidersStore } from "../../../stores/providersStore";
import { PROVIDERS, type ProviderConfigView, type ProviderId } from "../../../types/records";
import { ProviderKeyEditor } from "./ProviderKeyEditor";
import { ProviderStatusBadge } from "./ProviderStatusBadge";
import { hasStoredKey, NOT_EDITING, startEditing, type KeyEditing } from "./keyEditing";
import { TabHeading } from "../TabHeading";

interface TestNote {
  text: string;
  /** A failure (drawn as one), or a plain remark such as a key that cannot be checked. */
  failed: boolean;
}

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
  // Why the last test of a row failed; it stays until that row is tested, saved or removed again.
  const [notes, setNotes] = useState<Partial<Record<ProviderId, TestNote>>>({});
  const note = (provider: ProviderId, text: string | null, isFailure = true) =>
    setNotes((n) => {
      const next = { ...n };
      if (text === null) delete next[provider];
      else next[provider] = { text, failed: isFailure };
      return next;
    });

  useEffect(() => {
    void useProvidersStore.getState().load();
  }, []);

  const reload = () => void useProvidersStore.getState().load();
  const failed = (error: unknown, change: "save" | "remove") => {
    console.warn(`ProvidersTab: byok_${change === "save" ? "set" : "remove"}_key failed`, error);
    toast.error(t("apps.desktop.settings.byok_validation_failure", { reason: keyChangeFailureText(error, t, change) }));
  };

  const save = (provider: ProviderId, key: string) =>
    runSave(provider, async () => {
      try {
        await commandClient.byokSetKey(provider, key);
        toast.success(t("apps.desktop.toast.settings_saved"));
        setEditing(NOT_EDITING);
        note(provider, null);
        reload();
      } catch (error) {
        failed(error, "save");
      }
    });

  const test = (provider: ProviderId) =>
    runTest(provider, async () => {
      note(provider, null);
      try {
        const view = await commandClient.byokTestConnection(provider);
        if (view?.validationStatus === "valid") {
          const relativeTime = formatRelativeTime(Date.now(), i18n.language);
          toast.success(t("apps.desktop.settings.byok_validation_success", { relativeTime }));
        }
        note(provider, keyTestAnswerText(view?.validationStatus, t), view?.validationStatus === "invalid");
      } catch (error) {
        console.warn("ProvidersTab: byok_test_connection failed", error);
        const reason = keyTestFailureText(error, t);
        note(provider, reason);
        toast.error(t("apps.desktop.settings.byok_validation_failure", { reason }));
      }
      reload();
    });

  const remove = (provider: ProviderId) =>
    runRemove(provider, async () => {
      try {
        await commandClient.byokRemoveKey(provider);
        toast.success(t("apps.desktop.toast.byok_removed"));
        note(provider, null);
        reload();
      } catch (error) {
        failed(error, "remove");
      }
    });

  const byProvider = new Map<string, ProviderConfigView>(providers.map((p) => [p.provider, p]));
  // The native list always holds every provider: an empty one is not known yet.
  const noKeyStored = providers.length > 0 && !providers.some((p) => hasStoredKey(p.validationStatus));

  return (
    <section className="space-y-4">
      <TabHeading title={t("apps.desktop.settings.byok_add_heading")} description={t("apps.desktop.settings.byok_encryption_hint")} />

      {loading && providers.length === 0 ? (
        <div className="h-40 animate-pulse rounded-lg bg-muted" aria-busy="true" data-testid="providers-loading" />
      ) : null}

      {noKeyStored ? (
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
                <div className="text-sm font-medium" data-testid="provider-name">
                  {providerDisplayName(provider)}
                </div>
                <div className="text-xs text-muted-foreground">
                  <ProviderStatusBadge status={status} />
                  {record?.lastTestedAt ? (
                    <span> · {formatRelativeTime(dateTimeToMs(record.lastTestedAt), i18n.language)}</span>
                  ) : null}
                </div>
                {notes[provider] ? (
                  <p
                    className={cn("mt-1 text-xs break-words", notes[provider].failed ? "text-destructive" : "text-muted-foreground")}
                    data-testid="provider-test-note"
                  >
                    {notes[provider].text}
                  </p>
                ) : null}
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
