import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { commandClient } from "../../../api/commandClient";
import { toast } from "../../../app/toast";
import { Checkbox } from "../../../components/ui";
import { flagFromSetting } from "../../../stores/settingsText";

export function TelemetryTab() {
  const { t } = useTranslation();
  const [optedIn, setOptedIn] = useState(false);
  const [queued, setQueued] = useState(0);
  const [loading, setLoading] = useState(true);
  // Answers that arrive after the tab was left are dropped.
  const mounted = useRef(true);

  const readQueueSize = async () => {
    try {
      const size = await commandClient.telemetryQueueSize();
      if (mounted.current && typeof size === "number") setQueued(size);
    } catch (error) {
      console.warn("telemetry.tab: telemetry_queue_size failed", error);
    }
  };

  useEffect(() => {
    mounted.current = true;
    void (async () => {
      try {
        const text = await commandClient.settingsGet("telemetry_opt_in");
        if (mounted.current) setOptedIn(flagFromSetting(text));
      } catch (error) {
        console.warn("telemetry.tab: settings_get failed", error);
      }
      await readQueueSize();
      if (mounted.current) setLoading(false);
    })();
    return () => {
      mounted.current = false;
    };
  }, []);

  const change = async (next: boolean) => {
    const previous = optedIn;
    setOptedIn(next);
    try {
      await commandClient.telemetrySetOptIn(next);
      toast.success(t("apps.desktop.toast.settings_saved"));
      // Opting in sends the queued events: read the count again so the caption says so.
      await readQueueSize();
    } catch (error) {
      console.warn("telemetry.tab: telemetry_set_opt_in failed", error);
      if (mounted.current) setOptedIn(previous);
    }
  };

  const title = t("apps.desktop.settings.telemetry_section_title");
  return (
    <section className="space-y-4">
      <h2 className="text-lg font-semibold">{title}</h2>
      <label className="flex cursor-pointer items-start gap-3 rounded-lg border p-3">
        <Checkbox
          className="mt-1"
          checked={optedIn}
          disabled={loading}
          onChange={(e) => void change(e.target.checked)}
          data-testid="telemetry-opt-in"
        />
        <span>
          <span className="block text-sm font-medium">{t("apps.desktop.settings.telemetry_toggle_label")}</span>
          <span className="block text-xs text-muted-foreground tabular-nums" data-testid="telemetry-caption">
            {t("apps.desktop.settings.telemetry_queue_caption", { count: queued })}
          </span>
        </span>
      </label>
      <div role="region" aria-label={title} className="rounded-lg bg-muted p-3 text-sm text-muted-foreground">
        {t("apps.desktop.settings.telemetry_what_we_collect")}
      </div>
    </section>
  );
}
