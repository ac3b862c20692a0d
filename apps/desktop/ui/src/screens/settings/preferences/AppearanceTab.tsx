import { useUiStore } from "../../../stores/uiStore";
import { ChoiceSection } from "./ChoiceSection";
import { THEME_CHOICES } from "./choices";

export function AppearanceTab() {
  const theme = useUiStore((s) => s.theme);
  return (
    <ChoiceSection
      name="zelk-theme"
      labelKey="apps.desktop.settings.appearance_theme_label"
      descriptionKey="apps.desktop.settings.appearance_description"
      choices={THEME_CHOICES}
      value={theme}
      onChange={(next) => void useUiStore.getState().setTheme(next)}
    />
  );
}
