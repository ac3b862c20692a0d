import { useTranslation } from "react-i18next";
import { commandClient } from "../../api/commandClient";
import { Button } from "../../components/ui";
import { useSingleFlight } from "../../lib/useSingleFlight";
import { StepHeading } from "./StepHeading";

/** Step 4: either answer is saved, then the wizard finishes whatever the outcome. */
export function TelemetryStep({ onFinish }: { onFinish: () => Promise<void> }) {
  const { t } = useTranslation();
  // Held until the finish is done too: a second click meanwhile would send the opt-in and
  // queue `install_completed` a second time.
  const [saving, runOnce] = useSingleFlight();

  const choose = (optedIn: boolean) =>
    runOnce(async () => {
      try {
        await commandClient.telemetrySetOptIn(optedIn);
      } catch (error) {
        console.warn("onboarding.step4: telemetry_set_opt_in failed", error);
      }
      await onFinish();
    });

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
