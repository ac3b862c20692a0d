import { Terminal, TriangleAlert } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { osType } from "../../api/pluginCalls";
import type { ProviderId } from "../../types/records";
import { installCommand, platformFromNavigator, type InstallPlatform } from "./onboardingProviders";

export interface MissingClisNoticeProps {
  missingProviders: ProviderId[];
  displayNames: Partial<Record<ProviderId, string>>;
}

/** The agent tools that are not on PATH, with the command that installs each. */
export function MissingClisNotice({ missingProviders, displayNames }: MissingClisNoticeProps) {
  const { t } = useTranslation();
  const [platform, setPlatform] = useState<InstallPlatform>(() =>
    platformFromNavigator(typeof navigator === "undefined" ? undefined : navigator.platform),
  );

  // The OS plugin knows better than the web view's platform string; asked once per visit.
  useEffect(() => {
    let active = true;
    osType()
      .then((type) => {
        if (active) setPlatform(type);
      })
      .catch(() => undefined);
    return () => {
      active = false;
    };
  }, []);

  if (missingProviders.length === 0) return null;
  const count = missingProviders.length;
  const items = missingProviders
    .map((provider) => ({ provider, command: installCommand(provider, platform) }))
    .filter((i): i is { provider: ProviderId; command: string } => i.command !== null);

  return (
    <div role="alert" className="flex gap-3 rounded-md border border-warning/50 bg-warning/10 p-4" data-testid="missing-clis">
      <TriangleAlert className="mt-0.5 h-5 w-5 shrink-0 text-warning" aria-hidden />
      <div className="flex min-w-0 flex-1 flex-col gap-2">
        <p className="text-sm font-semibold">
          {t(
            count === 1
              ? "apps.desktop.onboarding.step2_missing_clis_title_one"
              : "apps.desktop.onboarding.step2_missing_clis_title_other",
            { count },
          )}
        </p>
        <p className="text-xs text-muted-foreground">{t("apps.desktop.onboarding.step2_missing_clis_body")}</p>
        <ul className="flex flex-col gap-2">
          {items.map(({ provider, command }) => (
            <li key={provider} className="flex flex-col gap-1" data-provider={provider}>
              <span className="flex items-center gap-2 text-sm font-medium">
                <Terminal className="h-4 w-4 text-muted-foreground" aria-hidden />
                {displayNames[provider] ?? provider}
              </span>
              <code className="block overflow-x-auto rounded bg-muted px-2 py-1 font-mono text-xs whitespace-nowrap">
                {command}
              </code>
            </li>
          ))}
        </ul>
      </div>
    </div>
  );
}
