import { useId } from "react";
import { useTranslation } from "react-i18next";
import type { TimeRange } from "../../types/records";
import { isTimeRange, TIME_RANGES } from "./costMath";

export function RangeSelect(props: { range: TimeRange; onChange: (range: TimeRange) => void }) {
  const { t } = useTranslation();
  const id = useId();
  return (
    <div className="flex items-center gap-2">
      <label htmlFor={id} className="sr-only">
        {t("apps.desktop.cost.range_filter_aria")}
      </label>
      <select
        id={id}
        aria-label={t("apps.desktop.cost.range_filter_aria")}
        value={props.range}
        onChange={(e) => {
          if (isTimeRange(e.target.value)) props.onChange(e.target.value);
        }}
        className="h-9 rounded-md border border-input bg-background pl-3 pr-9 text-sm focus-visible:outline-2 focus-visible:outline-ring"
      >
        {TIME_RANGES.map((r) => (
          <option key={r.value} value={r.value}>
            {t(r.labelKey)}
          </option>
        ))}
      </select>
    </div>
  );
}
