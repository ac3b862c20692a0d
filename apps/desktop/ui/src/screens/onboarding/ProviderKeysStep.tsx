import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { commandClient } from "../../api/commandClient";
import { Button } from "../../components/ui";
import { dateTimeToMs } from "../../lib/dateTimeToMs";
import { useProvidersStore } from "../../stores/providersStore";
import type { ProviderId } from "../../types/records";
import { MissingClisNotice } from "./MissingClisNotice";
import { ONBOARDING_PROVIDERS } from "./onboardingProviders";
import { keyOutcomeNote, removeProviderKey, saveProviderKey } from "./providerKeyActions";
import { ProviderKeyRow } from "./ProviderKeyRow";
import { StepHeading } from "./StepHeading";

type InstallMap = Partial<Record<ProviderId, boolean>>;

/** Step 2: one key row per agent provider; keys are saved row by row, never by the step. */
export function ProviderKeysStep({ onContinue, onSkip }: { onContinue: () => void; onSkip: () => void }) {
  const { t } = useTranslation();
  const providers = useProvidersStore((s) => s.providers);
  const [installed, setInstalled] = useState<InstallMap>({});

  useEffect(() => {
    let active = true;
    void useProvidersStore.getState().load();
    commandClient
      .agentCheckAllInstalled()
      .then((list) => {
        if (!active) return;
        const map: InstallMap = {};
        for (const s of list ?? []) map[s.provider] = s.installed;
        setInstalled(map);
      })
      .catch((error: unknown) => console.warn("Step2Byok: agent_check_all_installed failed", error));
    return () => {
      active = false;
    };
  }, []);

  const names: Partial<Record<ProviderId, string>> = {};
  for (const p of ONBOARDING_PROVIDERS) names[p.provider] = t(p.nameKey);
  const canContinue = providers.some((p) => p.validationStatus === "valid" || (p.validationStatus as string) === "skipped");
  // An unknown install state counts as installed.
  const missing = ONBOARDING_PROVIDERS.map((p) => p.provider).filter((p) => installed[p] === false);

  return (
    <div className="flex flex-col gap-5">
      <StepHeading title={t("apps.desktop.onboarding.step2_title")} body={t("apps.desktop.onboarding.step2_body")} />
      <div className="flex flex-col gap-3">
        {ONBOARDING_PROVIDERS.map(({ provider }) => {
          const record = providers.find((p) => p.provider === provider);
          const tested = record?.lastTestedAt ? dateTimeToMs(record.lastTestedAt) : null;
          return (
            <ProviderKeyRow
              key={provider}
              provider={provider}
              displayName={names[provider] ?? provider}
              status={record?.validationStatus ?? "missing"}
              agentInstalled={installed[provider] ?? true}
              lastTestedAtMs={tested}
              onSubmit={async (key) => keyOutcomeNote(await saveProviderKey(provider, key), t)}
              onRemove={() => removeProviderKey(provider)}
            />
          );
        })}
      </div>
      <MissingClisNotice missingProviders={missing} displayNames={names} />
      {canContinue ? null : (
        <p className="text-sm text-warning" data-testid="keys-required">
          {t("apps.desktop.onboarding.step2_at_least_one_required")}
        </p>
      )}
      <div className="flex justify-end gap-2">
        <Button variant="ghost" onClick={onSkip} aria-label={t("apps.desktop.onboarding.step2_skip_warning")}>
          {t("apps.desktop.onboarding.step2_secondary_cta")}
        </Button>
        <Button disabled={!canContinue} onClick={onContinue}>
          {t("apps.desktop.onboarding.step2_primary_cta")}
        </Button>
      </div>
    </div>
  );
}
