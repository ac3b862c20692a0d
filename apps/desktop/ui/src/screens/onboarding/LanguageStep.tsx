import type { FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "../../components/ui";
import type { Locale } from "../../i18n";
import { useUiStore } from "../../stores/uiStore";
import { StepHeading } from "./StepHeading";

const CHOICES: ReadonlyArray<{ value: Locale; labelKey: string }> = [
  { value: "en", labelKey: "apps.desktop.settings.language_en" },
  { value: "pt-BR", labelKey: "apps.desktop.settings.language_pt_br" },
];

/** Step 1: the choice applies and is stored at once, before Continue. */
export function LanguageStep({ onContinue }: { onContinue: () => void }) {
  const { t } = useTranslation();
  const locale = useUiStore((s) => s.locale);
  const setLocale = useUiStore((s) => s.setLocale);

  const submit = (e: FormEvent) => {
    e.preventDefault();
    onContinue();
  };

  return (
    <form onSubmit={submit} className="flex flex-col gap-6">
      {/* The first step is where the page starts: nothing came before it to move the focus from. */}
      <StepHeading
        title={t("apps.desktop.onboarding.welcome_heading")}
        body={t("apps.desktop.onboarding.welcome_body")}
        takeFocus={false}
      />
      <fieldset>
        <legend className="mb-3 text-lg font-medium">{t("apps.desktop.onboarding.step1_title")}</legend>
        <div role="radiogroup" aria-label={t("apps.desktop.onboarding.language_aria_label")} className="flex flex-col gap-2">
          {CHOICES.map((c) => (
            <label
              key={c.value}
              className="flex cursor-pointer items-center gap-3 rounded-md border px-4 py-3 has-checked:border-primary has-checked:bg-primary/5"
            >
              <input
                type="radio"
                name="locale"
                value={c.value}
                checked={locale === c.value}
                onChange={() => void setLocale(c.value)}
                className="accent-primary"
              />
              <span className="text-sm font-medium">{t(c.labelKey)}</span>
            </label>
          ))}
        </div>
      </fieldset>
      <p className="text-xs text-muted-foreground">{t("apps.desktop.onboarding.step1_helper")}</p>
      <div className="flex justify-end">
        <Button type="submit">{t("apps.desktop.onboarding.step1_cta")}</Button>
      </div>
    </form>
  );
}
