import { useTranslation } from "react-i18next";
import { useUiStore } from "../../../stores/uiStore";
import { ChoiceGroup } from "./ChoiceGroup";
import { LANGUAGE_CHOICES } from "./choices";

export function LanguageTab() {
  const { t } = useTranslation();
  const locale = useUiStore((s) => s.locale);
  const label = t("apps.desktop.settings.language_label");
  return (
    <section className="space-y-4">
      <div>
        <h2 className="text-lg font-semibold">{label}</h2>
        <p className="text-sm text-muted-foreground">{t("apps.desktop.settings.language_description")}</p>
      </div>
      <ChoiceGroup
        name="zelk-locale"
        label={label}
        choices={LANGUAGE_CHOICES.map((c) => ({ value: c.value, label: t(c.labelKey) }))}
        value={locale}
        onChange={(next) => void useUiStore.getState().setLocale(next)}
      />
    </section>
  );
}
