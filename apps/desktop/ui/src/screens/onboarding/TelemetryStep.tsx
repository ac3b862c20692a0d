import { useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { commandClient } from "../../api/commandClient";
import { Button } from "../../components/ui";
import { StepHeading } from "./StepHeading";

/** Step 4: either answer is saved, then the wizard finishes whatever the outcome. */
export function TelemetryStep({ onFinish }: { onFinish: () => Promise<void> }) {
  const { t } = useTranslation();
  const [saving, setSaving] = useState(false);
  // The flag in state lags a fast second click; the ref does not.
  const savingRef = useRef(false);

  const choose = async (optedIn: boolean) => {
    if (savingRef.current) return;
    savingRef.current = true;
    setSaving(true);
    try {
      await commandClient.telemetrySetOptIn(optedIn);
    } catch (error) {
      console.warn("onboarding.step4: telemetry_set_opt_in failed", error);
    }
    savingRef.current = false;
    setSaving(false);
    await onFinish();
  };

  return (
    <div className="flex flex-col gap-5">
      <StepHeading title={t("apps.desktop.onboarding.step4_title")} body={t("apps.desktop.onboarding.step4_body")} />
      <section className="rounded-md border bg-muted/40 p-4">
        <h2 className="text-sm font-semibold">{t("apps.desktop.onboarding.step4_what_we_collect_title")}</h2>
        <p className="mt-1 text-sm text-muted-foreground">{t("apps.desktop.settings.telemetry_what_we_collect")}</p>
      </section>
      <div className="flex justify-end gap-2">
        <Button variant="ghost" disabled={saving} onClick={() => void choose(false)}>
          {t("apps.desktop.onboarding.step4_secondary_cta")}
        </Button>
        <Button disabled={saving} onClick={() => void choose(true)}>
          {t("apps.desktop.onboarding.step4_primary_cta")}
        </Button>
      </div>
    </div>
  );
}
