import { Download } from "lucide-react";
import { type KeyboardEvent, useEffect, useId, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "../../components/ui";
import type { CostExportKind } from "../../types/records";

const ITEMS: ReadonlyArray<{ kind: CostExportKind; labelKey: string }> = [
  { kind: "provider_rollup", labelKey: "apps.desktop.cost.export_csv_provider_rollup" },
  { kind: "per_task", labelKey: "apps.desktop.cost.export_csv_per_task" },
];

/**
 * The export button and its menu, a menu button: the arrow keys, Home and End move between
 * the items, Escape, Tab and a click outside close the menu, and the focus goes back to
 * the button when the menu closes from inside.
 */
export function ExportCsvMenu(props: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onExport: (kind: CostExportKind) => void;
}) {
  const { t } = useTranslation();
  const menuId = useId();
  const buttonId = useId();
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const items = useRef<Array<HTMLButtonElement | null>>([]);
  // The item that takes the focus when the menu opens.
  const [entry, setEntry] = useState(0);
  const { open, onOpenChange } = props;

  const focusItem = (index: number) => items.current[(index + ITEMS.length) % ITEMS.length]?.focus();
  const openAt = (index: number) => {
    setEntry(index);
    onOpenChange(true);
  };
  const close = (refocus: boolean) => {
    onOpenChange(false);
    if (refocus) button.current?.focus();
  };

  useEffect(() => {
    if (open) focusItem(entry);
  }, [open, entry]);

  // A press anywhere outside the button and the menu closes it, leaving the focus where it went.
  useEffect(() => {
    if (!open) return;
    const outside = (e: PointerEvent) => {
      const target = e.target as Node | null;
      if (target && (menu.current?.contains(target) || button.current?.contains(target))) return;
      onOpenChange(false);
    };
    document.addEventListener("pointerdown", outside, true);
    return () => document.removeEventListener("pointerdown", outside, true);
  }, [open, onOpenChange]);

  const onButtonKey = (e: KeyboardEvent) => {
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      openAt(e.key === "ArrowDown" ? 0 : ITEMS.length - 1);
    }
  };

  const onMenuKey = (e: KeyboardEvent) => {
    const current = items.current.findIndex((item) => item === document.activeElement);
    const moves: Record<string, number> = {
      ArrowDown: current + 1,
      ArrowUp: current - 1,
      Home: 0,
      End: ITEMS.length - 1,
    };
    if (e.key in moves) {
      e.preventDefault();
      focusItem(moves[e.key]!);
    } else if (e.key === "Escape") {
      e.preventDefault();
      close(true);
    } else if (e.key === "Tab") {
      close(false);
    }
  };

  return (
    <div className="relative">
      <Button
        ref={button}
        id={buttonId}
        variant="outline"
        size="sm"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        onClick={() => (open ? close(false) : openAt(0))}
        onKeyDown={onButtonKey}
      >
        <Download className="size-4" aria-hidden />
        {t("apps.desktop.cost.export_csv")}
      </Button>
      {open && (
        <div
          ref={menu}
          id={menuId}
          role="menu"
          aria-labelledby={buttonId}
          onKeyDown={onMenuKey}
          className="absolute right-0 z-20 mt-1 w-56 rounded-md border bg-popover p-1 text-popover-foreground shadow-md"
        >
          {ITEMS.map((item, index) => (
            <button
              key={item.kind}
              ref={(node) => {
                items.current[index] = node;
              }}
              type="button"
              role="menuitem"
              tabIndex={-1}
              onClick={() => {
                button.current?.focus();
                props.onExport(item.kind);
              }}
              className="block w-full rounded-sm px-3 py-2 text-left text-sm hover:bg-accent focus-visible:bg-accent focus-visible:outline-none focus:bg-accent focus:outline-none"
            >
              {t(item.labelKey)}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
