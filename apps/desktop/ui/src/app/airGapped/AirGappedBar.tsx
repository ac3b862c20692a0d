import { Info, WifiOff } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { AirGappedInfo } from "../../api/useAirGapped";
import { AirGappedModal } from "./AirGappedModal";
import { BADGE_ARIA, BADGE_LABEL } from "./airGappedTexts";

export function AirGappedBadge({ onOpen }: { onOpen: () => void }) {
  const { t } = useTranslation();
  return (
    <button
      type="button"
      onClick={onOpen}
      aria-label={t(BADGE_ARIA)}
      data-testid="air-gapped-badge"
      className="inline-flex items-center gap-1.5 rounded-sm border-l-4 border-l-warning bg-slate-800 px-2 py-0.5 text-xs font-medium text-slate-100"
    >
      <WifiOff className="h-3.5 w-3.5" aria-hidden />
      <span>{t(BADGE_LABEL)}</span>
      <Info className="h-3.5 w-3.5" aria-hidden />
    </button>
  );
}

/** The strip above the frame while air-gapped mode is on; nothing otherwise. */
export function AirGappedBar({ info }: { info: AirGappedInfo }) {
  const [open, setOpen] = useState(false);
  if (!info.isAirGapped) return null;
  return (
    <div className="flex items-center border-b bg-card px-4 py-1.5" data-testid="air-gapped-bar">
      <AirGappedBadge onOpen={() => setOpen(true)} />
      {open ? <AirGappedModal allowedHosts={info.allowedHosts} onClose={() => setOpen(false)} /> : null}
    </div>
  );
}
