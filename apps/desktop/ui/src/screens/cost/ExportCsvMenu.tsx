import { Download } from "lucide-react";
import { useId } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "../../components/ui";
import type { CostExportKind } from "../../types/records";

const ITEMS: ReadonlyArray<{ kind: CostExportKind; labelKey: string }> = [
  { kind: "provider_rollup", labelKey: "apps.desktop.cost.export_csv_provider_rollup" },
  { kind: "per_task", labelKey: "apps.desktop.cost.export_csv_per_task" },
];

/** The export button and its menu; the menu closes by choosing an item or pressing the button again. */
export function ExportCsvMenu(props: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onExport: (kind: CostExportKind) => void;
}) {
  const { t } = useTranslation();
  const menuId = useId();
  return (
    <div className="relative">
      <Button
        variant="outline"
        size="sm"
        aria-haspopup="menu"
        aria-expanded={props.open}
        aria-controls={props.open ? menuId : undefined}
        onClick={() => props.onOpenChange(!props.open)}
      >
        <Download className="size-4" aria-hidden />
        {t("apps.desktop.cost.export_csv")}
      </Button>
      {props.open && (
        <div
          id={menuId}
          role="menu"
          className="absolute right-0 z-20 mt-1 w-56 rounded-md border bg-popover p-1 text-popover-foreground shadow-md"
        >
          {ITEMS.map((item) => (
            <button
              key={item.kind}
              type="button"
              role="menuitem"
              onClick={() => props.onExport(item.kind)}
              className="block w-full rounded-sm px-3 py-2 text-left text-sm hover:bg-accent focus-visible:bg-accent focus-visible:outline-none"
            >
              {t(item.labelKey)}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
