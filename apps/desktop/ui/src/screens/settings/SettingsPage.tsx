import { useRef, useState, type ComponentType, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { cn } from "../../components/ui";
import { tabKeyTarget } from "../../components/ui/tabKeys";
import { ApiKeysPanel } from "./apiKeys/ApiKeysPanel";
import { AppearanceTab } from "./preferences/AppearanceTab";
import { LanguageTab } from "./preferences/LanguageTab";
import { TelemetryTab } from "./preferences/TelemetryTab";
import { HooksTab } from "./projectTabs/HooksTab";
import { TemplatesTab } from "./projectTabs/TemplatesTab";
import { ProvidersTab } from "./providers/ProvidersTab";
import { QuickModeTab } from "./quickMode/QuickModeTab";
import { panelElementId, SETTINGS_TABS, tabElementId, type SettingsTabId } from "./settingsTabs";

const CONTENT: Record<SettingsTabId, ComponentType> = {
  byok: ProvidersTab,
  quick_mode: QuickModeTab,
  appearance: AppearanceTab,
  language: LanguageTab,
  telemetry: TelemetryTab,
  hooks: HooksTab,
  templates: TemplatesTab,
  api_keys: ApiKeysPanel,
};

export function SettingsPage() {
  const { t } = useTranslation();
  const [selected, setSelected] = useState<SettingsTabId>(SETTINGS_TABS[0].id);
  const Content = CONTENT[selected];
  const title = t("apps.desktop.settings.page_title");
  const listRef = useRef<HTMLDivElement>(null);

  // As the shared Tabs: the arrow keys, Home and End choose and focus a neighbouring tab.
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    const index = SETTINGS_TABS.findIndex((tab) => tab.id === selected);
    const tab = SETTINGS_TABS[tabKeyTarget(e.key, index, SETTINGS_TABS.length)];
    if (!tab) return;
    e.preventDefault();
    setSelected(tab.id);
    listRef.current?.querySelector<HTMLButtonElement>(`#${tabElementId(tab.id)}`)?.focus();
  };

  return (
    <div className="mx-auto w-full max-w-[720px] space-y-6 p-6" data-testid="settings-page">
      <h1 className="text-2xl font-semibold">{title}</h1>
      <div
        ref={listRef}
        role="tablist"
        aria-label={title}
        onKeyDown={onKeyDown}
        // Tabs size to their labels and never break them; a narrow window moves whole tabs to a second row.
        className="flex flex-wrap gap-1 rounded-lg bg-muted p-1"
      >
        {SETTINGS_TABS.map((tab) => {
          const isSelected = tab.id === selected;
          return (
            <button
              key={tab.id}
              type="button"
              role="tab"
              id={tabElementId(tab.id)}
              aria-selected={isSelected}
              aria-controls={panelElementId(tab.id)}
              tabIndex={isSelected ? 0 : -1}
              onClick={() => setSelected(tab.id)}
              className={cn(
                "flex-auto whitespace-nowrap rounded-md px-2 py-1.5 text-xs leading-tight font-medium transition-colors",
                isSelected ? "bg-background text-foreground shadow-sm" : "text-muted-foreground hover:text-foreground",
              )}
            >
              {t(tab.labelKey)}
            </button>
          );
        })}
      </div>
      {/* Keyed by tab: a tab's state is dropped when another is chosen, so each visit reloads. */}
      <div role="tabpanel" id={panelElementId(selected)} aria-labelledby={tabElementId(selected)} key={selected}>
        <Content />
      </div>
    </div>
  );
}
