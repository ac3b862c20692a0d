import { useTranslation } from "react-i18next";
import { useUiStore } from "../../../stores/uiStore";
import { ChoiceGroup } from "./ChoiceGroup";
import { THEME_CHOICES } from "./choices";

export function AppearanceTab() {
  const { t } = useTranslation();
  const theme = useUiStore((s) => s.theme);
  const label = t("apps.desktop.settings.appearance_theme_label");
  return (
    <section className="space-y-4">
      <div>
        <h2 className="text-lg font-semibold">{label}</h2>
        <p className="text-sm text-muted-foreground">{t("apps.desktop.settings.appearance_description")}</p>
      </div>
      <ChoiceGroup
        name="zelk-theme"
        label={label}
        choices={THEME_CHOICES.map((c) => ({ value: c.value, label: t(c.labelKey) }))}
        value={theme}
        onChange={(next) => void useUiStore.getState().setTheme(next)}
      />
    </section>
  );
}
