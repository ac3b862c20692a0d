import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "../../../app/toast";
import { Button } from "../../../components/ui";
import { useQuickModeStore } from "../../../stores/quickModeStore";
import { ToggleSwitch } from "./ToggleSwitch";
import { DEPLOY_TARGETS, denyRuleKey, QUICK_MODE_DENY_RULES } from "./quickModeLists";

export function QuickModeTab() {
  const { t } = useTranslation();
  const globalDefault = useQuickModeStore((s) => s.globalDefault);

  useEffect(() => {
    void useQuickModeStore.getState().hydrateGlobalDefault();
  }, []);

  const title = t("apps.desktop.settings.quick_mode_global_default");
  return (
    <div className="space-y-6">
      <section className="flex items-start gap-4 rounded-lg border bg-card p-4 text-card-foreground">
        <ToggleSwitch
          checked={globalDefault}
          onCheckedChange={(next) => void useQuickModeStore.getState().setGlobalDefault(next)}
          ariaLabel={title}
        />
        <div>
          <h3 className="font-medium">{title}</h3>
          <p className="text-sm text-muted-foreground">{t("apps.desktop.settings.quick_mode_global_hint")}</p>
        </div>
      </section>

      <section className="space-y-2">
        <h3 className="font-medium">{t("apps.desktop.settings.quick_mode_deny_list_title")}</h3>
        <p className="text-sm text-muted-foreground">{t("apps.desktop.settings.quick_mode_deny_list_body")}</p>
        <ul className="space-y-1 text-sm" data-testid="deny-rules">
          {QUICK_MODE_DENY_RULES.map((rule) => (
            <li key={rule} className="flex items-center gap-2">
              <span className="size-1.5 rounded-full bg-destructive" aria-hidden />
              {t(denyRuleKey(rule))}
            </li>
          ))}
        </ul>
      </section>

      <section className="space-y-2">
        <h3 className="font-medium">{t("apps.desktop.settings.quick_mode_deploy_hooks_title")}</h3>
        <p className="text-sm text-muted-foreground">{t("apps.desktop.settings.quick_mode_deploy_hooks_body")}</p>
        <div className="flex flex-wrap gap-2">
          {DEPLOY_TARGETS.map((target) => (
            <Button
              key={target.id}
              variant="outline"
              size="sm"
              onClick={() =>
                toast.info(`${t(target.labelKey)} · ${t("apps.desktop.settings.quick_mode_deploy_coming_in_phase_3")}`)
              }
            >
              {t(target.labelKey)}
            </Button>
          ))}
        </div>
      </section>
    </div>
  );
}
