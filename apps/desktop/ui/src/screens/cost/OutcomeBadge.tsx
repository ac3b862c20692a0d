import { useTranslation } from "react-i18next";

const TONES: Record<string, string> = {
  merged: "bg-emerald-500/15 text-emerald-700 dark:text-emerald-300",
  discarded: "bg-muted text-muted-foreground",
  failed: "bg-rose-500/15 text-rose-700 dark:text-rose-300",
};
const OTHER_TONE = "bg-amber-500/15 text-amber-700 dark:text-amber-300";

export function OutcomeBadge({ outcome }: { outcome: string }) {
  const { t } = useTranslation();
  const tone = Object.hasOwn(TONES, outcome) ? TONES[outcome] : OTHER_TONE;
  return (
    <span className={`inline-flex rounded-full px-2 py-0.5 text-xs font-medium ${tone}`}>
      {t(`apps.desktop.cost.outcome_${outcome}`)}
    </span>
  );
}
