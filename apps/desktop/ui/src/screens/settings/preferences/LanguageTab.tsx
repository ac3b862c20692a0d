import { useUiStore } from "../../../stores/uiStore";
import { ChoiceSection } from "./ChoiceSection";
import { LANGUAGE_CHOICES } from "./choices";

export function LanguageTab() {
  const locale = useUiStore((s) => s.locale);
  return (
    <ChoiceSection
      name="zelk-locale"
      labelKey="apps.desktop.settings.language_label"
      descriptionKey="apps.desktop.settings.language_description"
      choices={LANGUAGE_CHOICES}
      value={locale}
      onChange={(next) => void useUiStore.getState().setLocale(next)}
    />
  );
}
