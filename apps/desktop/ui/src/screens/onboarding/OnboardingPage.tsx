import { useEffect, useState } from "react";
import { useNavigate } from "react-router";
import { useTranslation } from "react-i18next";
import { captureEvent } from "../../api/captureEvent";
import { commandClient } from "../../api/commandClient";
import { useOnboardingStore } from "../../stores/onboardingStore";
import { LanguageStep } from "./LanguageStep";
import { OnboardingProgress } from "./OnboardingProgress";

const loadLaterSteps = () => import("./laterSteps");
type LaterSteps = Awaited<ReturnType<typeof loadLaterSteps>>;

function laterStepsFailed(error: unknown): void {
  console.error("onboarding: the later steps did not load", error);
}

/** The first-run wizard, outside the frame: language, keys, git host, analytics. */
export function OnboardingPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const step = useOnboardingStore((s) => s.currentStep);
  const setStep = useOnboardingStore((s) => s.setCurrentStep);
  const [later, setLater] = useState<LaterSteps | null>(null);

  // A wizard reopened past step 1 loads the later steps at once.
  useEffect(() => {
    if (step > 1 && !later) loadLaterSteps().then(setLater, laterStepsFailed);
  }, [step, later]);

  // Step 2 shows once its code is there, so the card never stands empty in between.
  const leaveLanguageStep = () =>
    loadLaterSteps().then((steps) => {
      setLater(steps);
      setStep(2);
    }, laterStepsFailed);

  const finish = async () => {
    try {
      await commandClient.settingsSet("onboarding_completed", "true");
    } catch (error) {
      console.warn("onboarding: settings_set(onboarding_completed) failed", error);
    }
    const { startedAtMs, reset } = useOnboardingStore.getState();
    void captureEvent("install_completed", { time_to_value_ms: Date.now() - startedAtMs });
    reset();
    navigate("/projects");
  };

  return (
    <main className="flex min-h-screen items-center justify-center bg-background p-6 text-foreground">
      <section
        aria-label={t("apps.desktop.onboarding.wizard_aria")}
        className="flex w-full max-w-2xl flex-col gap-6 rounded-lg border bg-card p-8 text-card-foreground shadow-sm"
        data-testid="onboarding"
        data-step={step}
      >
        <OnboardingProgress step={step} />
        {step === 1 ? <LanguageStep onContinue={() => void leaveLanguageStep()} /> : null}
        {step === 2 && later ? <later.ProviderKeysStep onContinue={() => setStep(3)} onSkip={() => setStep(3)} /> : null}
        {step === 3 && later ? <later.GitHostStep onContinue={() => setStep(4)} onSkip={() => setStep(4)} /> : null}
        {step === 4 && later ? <later.TelemetryStep onFinish={finish} /> : null}
      </section>
    </main>
  );
}
