import { Command } from "cmdk";
import { useRef } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { ModalLayer } from "../../components/ui/ModalLayer";
import { useUiStore } from "../../stores/uiStore";
import type { Theme } from "../../stores/settingsText";

const KEY = "apps.desktop.app.command_palette.";

interface PaletteItem {
  id: string;
  labelKey: string;
  run: () => void;
}

/**
 * The Mod+K palette over the frame. It is unmounted while closed, so every opening starts
 * with an empty search. Escape is handled by the application's shortcuts.
 */
export function CommandPalette() {
  const open = useUiStore((s) => s.commandPaletteOpen);
  if (!open) return null;
  return <PalettePanel />;
}

function PalettePanel() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const setOpen = useUiStore((s) => s.setCommandPaletteOpen);
  const setTheme = useUiStore((s) => s.setTheme);
  const panelRef = useRef<HTMLDivElement>(null);
  const theme = (value: Theme): PaletteItem => ({
    id: `theme-${value}`,
    labelKey: `${KEY}toggle_theme_${value}`,
    run: () => void setTheme(value),
  });
  const items: PaletteItem[] = [
    { id: "projects", labelKey: `${KEY}open_projects`, run: () => void navigate("/projects") },
    { id: "settings", labelKey: `${KEY}open_settings`, run: () => void navigate("/settings") },
    theme("system"),
    theme("light"),
    theme("dark"),
  ];

  return (
    <ModalLayer panelRef={panelRef} onBackdrop={() => setOpen(false)} testId="command-palette-backdrop">
      <div
        ref={panelRef}
        role="dialog"
        aria-modal="true"
        aria-label={t("apps.desktop.app.keyboard_shortcuts.open_palette")}
        className="mx-auto mt-24 w-[calc(100%-2rem)] max-w-md overflow-hidden rounded-lg border bg-popover text-popover-foreground shadow-lg"
        data-testid="command-palette"
      >
        {/* The label names the search field (the dialog has its own name). */}
        <Command label={t(`${KEY}search_label`)}>
          <Command.Input
            autoFocus
            placeholder={t(`${KEY}placeholder`)}
            className="h-11 w-full border-b bg-transparent px-3 text-sm outline-none"
          />
          <Command.List className="max-h-72 overflow-y-auto p-1">
            <Command.Empty className="px-3 py-6 text-center text-sm text-muted-foreground">
              {t(`${KEY}no_results`)}
            </Command.Empty>
            <Command.Group
              heading={t(`${KEY}actions`)}
              className="[&_[cmdk-group-heading]]:px-2 [&_[cmdk-group-heading]]:py-1.5 [&_[cmdk-group-heading]]:text-xs [&_[cmdk-group-heading]]:font-medium [&_[cmdk-group-heading]]:text-muted-foreground"
            >
              {items.map((item) => (
                <Command.Item
                  key={item.id}
                  value={t(item.labelKey)}
                  data-testid={`palette-${item.id}`}
                  onSelect={() => {
                    item.run();
                    setOpen(false);
                  }}
                  className="cursor-pointer rounded-sm px-2 py-1.5 text-sm data-[selected=true]:bg-accent data-[selected=true]:text-accent-foreground"
                >
                  {t(item.labelKey)}
                </Command.Item>
              ))}
            </Command.Group>
          </Command.List>
        </Command>
      </div>
    </ModalLayer>
  );
}
