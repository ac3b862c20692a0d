import { useTranslation } from "react-i18next";

const TONES: Record<string, string> = {
  merged: "bg-success/15 text-success",
  discarded: "bg-muted text-muted-foreground",
  failed: "bg-destructive/15 text-destructive",
};
const OTHER_TONE = "bg-warning/15 text-warning";

export function OutcomeBadge({ outcome }: { outcome: string }) {
  const { t } = useTranslation();
  const tone = Object.hasOwn(TONES, outcome) ? TONES[outcome] : OTHER_TONE;
  return (
    <span className={`inline-flex rounded-full px-2 py-0.5 text-xs font-medium ${tone}`}>
      {t(`apps.desktop.cost.outcome_${outcome}`)}
    </span>
  );
}
