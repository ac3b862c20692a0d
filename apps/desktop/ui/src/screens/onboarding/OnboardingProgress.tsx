import { useTranslation } from "react-i18next";
import { ONBOARDING_STEP_COUNT } from "./onboardingProviders";

/** The wizard's bar: the filled part is the steps already behind, so it never reaches 100 %. */
export function OnboardingProgress({ step }: { step: number }) {
  const { t } = useTranslation();
  const values = { current: step, total: ONBOARDING_STEP_COUNT };
  const filled = ((step - 1) / ONBOARDING_STEP_COUNT) * 100;
  return (
    <div className="flex items-center gap-3">
      <div
        role="progressbar"
        aria-valuemin={0}
        aria-valuemax={ONBOARDING_STEP_COUNT}
        aria-valuenow={step}
        aria-label={t("apps.desktop.onboarding.progress_aria", values)}
        className="h-2 flex-1 overflow-hidden rounded-full bg-muted"
      >
        <div
          data-testid="onboarding-progress-fill"
          className="h-full rounded-full bg-primary transition-[width] duration-300"
          style={{ width: `${filled}%` }}
        />
      </div>
      <span className="text-xs whitespace-nowrap text-muted-foreground tabular-nums">
        {t("apps.desktop.onboarding.step_indicator", values)}
      </span>
    </div>
  );
}
