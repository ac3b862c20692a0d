import { useId, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { commandClient } from "../../api/commandClient";
import { commandErrorText } from "../../api/commandErrorText";
import { knownRefusal } from "../../api/knownRefusals";
import { Button, Input, Label } from "../../components/ui";
import { useSingleFlight } from "../../lib/useSingleFlight";
import { useOnboardingStore, type GitHost, type GitlabKind } from "../../stores/onboardingStore";
import { gitHostInputError } from "./gitHostChecks";
import { StepHeading } from "./StepHeading";

// Brand names, shown untranslated.
const HOSTS: ReadonlyArray<{ value: GitHost; label: string }> = [
  { value: "github", label: "GitHub" },
  { value: "gitlab", label: "GitLab" },
  { value: "bitbucket", label: "Bitbucket" },
];

const KINDS: ReadonlyArray<{ value: GitlabKind; labelKey: string }> = [
  { value: "cloud", labelKey: "apps.desktop.onboarding.step3_gitlab_cloud" },
  { value: "self_hosted", labelKey: "apps.desktop.onboarding.step3_gitlab_self_hosted" },
];

const O = "apps.desktop.onboarding.";

/** One row of bordered radio choices. */
function ChoiceRow<V extends string>({ name, choices, value, onChange }: {
  name: string;
  choices: ReadonlyArray<{ value: V; label: string }>;
  value: V | null;
  onChange: (value: V) => void;
}) {
  return (
    <div className="flex flex-wrap gap-2">
      {choices.map((c) => (
        <label
          key={c.value}
          className="flex cursor-pointer items-center gap-2 rounded-md border px-3 py-2 text-sm font-medium has-checked:border-primary has-checked:bg-primary/5"
        >
          <input
            type="radio"
            name={name}
            value={c.value}
            checked={value === c.value}
            onChange={() => onChange(c.value)}
            className="accent-primary"
          />
          {c.label}
        </label>
      ))}
    </div>
  );
}

/**
 * Step 3: the git host and its token. Only the host choice (and a self-hosted address) is
 * saved; the token is checked here and never sent. The "recorded" note and Next appear only
 * after the save succeeded; a refused save says why in our words and keeps the token.
 */
export function GitHostStep({ onContinue, onSkip }: { onContinue: () => void; onSkip: () => void }) {
  const { t } = useTranslation();
  const { gitHost, gitlabKind, gitlabHost, setGitHost, setGitlabKind, setGitlabHost } = useOnboardingStore();
  const [token, setToken] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [saving, runOnce] = useSingleFlight();
  const [recorded, setRecorded] = useState(false);
  const tokenId = useId();
  const urlId = useId();

  const chooseHost = (host: GitHost) => {
    setGitHost(host);
    setRecorded(false);
    setError(null);
    if (host !== "gitlab") {
      setGitlabKind(null);
      setGitlabHost("");
    } else if (gitlabKind === null) {
      setGitlabKind("cloud");
    }
  };

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (gitHost === null) return;
    const invalid = gitHostInputError(token, gitHost, gitlabKind, gitlabHost);
    if (invalid) {
      setError(t(invalid));
      return;
    }
    return runOnce(() => save(gitHost));
  };

  const save = async (gitHost: GitHost) => {
    setError(null);
    try {
      await commandClient.settingsSet("git_provider", JSON.stringify(gitHost));
      if (gitHost === "gitlab" && gitlabKind === "self_hosted") {
        await commandClient.settingsSet("gitlab_host", JSON.stringify(gitlabHost));
      }
      setToken("");
      setRecorded(true);
    } catch (failure) {
      console.warn("Step3GitHost: settings_set failed", failure);
      // The settings command keeps no git host yet; its own text names internals.
      setError(
        knownRefusal(failure) === "setting_not_stored"
          ? t(`${O}step3_host_not_stored`)
          : t(`${O}step3_save_failed`, { reason: commandErrorText(failure) }),
      );
    }
  };

  const host = gitHost ?? "github";
  return (
    <form onSubmit={(e) => void submit(e)} className="flex flex-col gap-5" noValidate>
      <StepHeading title={t(`${O}step3_title`)} body={t(`${O}step3_body`)} />
      <fieldset className="flex flex-col gap-2">
        <legend className="mb-2 text-sm font-medium">{t(`${O}step3_provider_label`)}</legend>
        <ChoiceRow name="git_host" choices={HOSTS} value={gitHost} onChange={chooseHost} />
      </fieldset>
      {gitHost === "gitlab" ? (
        <fieldset className="flex flex-col gap-2">
          <legend className="mb-2 text-sm font-medium">{t(`${O}step3_provider_label`)}</legend>
          <ChoiceRow
            name="gitlab_kind"
            choices={KINDS.map((k) => ({ value: k.value, label: t(k.labelKey) }))}
            value={gitlabKind}
            onChange={setGitlabKind}
          />
          {gitlabKind === "self_hosted" ? (
            <div className="mt-2 flex flex-col gap-2">
              <Label htmlFor={urlId}>{t(`${O}step3_gitlab_host_label`)}</Label>
              <Input
                id={urlId}
                type="url"
                value={gitlabHost}
                onChange={(e) => setGitlabHost(e.target.value)}
                placeholder={t(`${O}step3_gitlab_host_placeholder`)}
                autoComplete="off"
                spellCheck={false}
              />
            </div>
          ) : null}
        </fieldset>
      ) : null}
      {gitHost !== null ? (
        <div className="flex flex-col gap-2">
          <Label htmlFor={tokenId}>{t(`${O}step3_pat_label_${gitHost}`)}</Label>
          <Input
            id={tokenId}
            type="password"
            value={token}
            onChange={(e) => setToken(e.target.value)}
            placeholder={t(`${O}step3_pat_placeholder_${gitHost}`)}
            autoComplete="off"
            spellCheck={false}
            className="font-mono"
          />
          <p className="text-xs text-muted-foreground">
            {t(`${O}step3_scopes_hint_${gitHost}`)}
            {gitHost === "github" ? ` ${t(`${O}step3_github_admin_scope_note`)}` : null}
          </p>
        </div>
      ) : null}
      {error ? (
        <p role="alert" className="text-sm text-destructive">
          {error}
        </p>
      ) : null}
      {recorded ? (
        <p role="status" className="rounded-md border bg-muted/50 p-3 text-sm text-muted-foreground">
          {t(`${O}step3_pending_pat_storage`)}
        </p>
      ) : null}
      <div className="flex justify-end gap-2">
        <Button variant="ghost" onClick={onSkip}>
          {t(`${O}step3_secondary`)}
        </Button>
        {recorded ? (
          <Button onClick={onContinue}>{t("apps.desktop.common.next")}</Button>
        ) : (
          <Button type="submit" disabled={gitHost === null || saving}>
            {t(`${O}step3_cta_${host}`)}
          </Button>
        )}
      </div>
    </form>
  );
}
