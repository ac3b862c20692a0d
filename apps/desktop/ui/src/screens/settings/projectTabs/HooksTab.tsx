import { useEffect, useId, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { commandClient } from "../../../api/commandClient";
import { commandErrorText } from "../../../api/commandErrorText";
import { knownRefusal } from "../../../api/knownRefusals";
import { toast } from "../../../app/toast";
import { Button, Label, Textarea } from "../../../components/ui";
import { useSingleFlight } from "../../../lib/useSingleFlight";
import { ProjectPicker } from "./ProjectPicker";
import { checkRecipeText, recipeSettingsKey } from "./hookRecipes";
import { useChosenProject } from "./useChosenProject";
import { TabHeading } from "../TabHeading";

// The editor accepts recipe lists up to this size; nothing larger is sent.
const RECIPE_TEXT_MAX = 65_536;

export function HooksTab() {
  const { t } = useTranslation();
  const [projectId, choose] = useChosenProject();
  const [text, setText] = useState("");
  const [loading, setLoading] = useState(false);
  const [saving, runOnce] = useSingleFlight();
  const generation = useRef(0);
  const errorId = useId();
  const editorId = useId();

  useEffect(() => {
    const mine = ++generation.current;
    if (!projectId) {
      setText("");
      setLoading(false);
      return;
    }
    setLoading(true);
    void (async () => {
      let next = "[]";
      try {
        const stored = await commandClient.settingsGet(recipeSettingsKey(projectId));
        if (stored) next = stored;
      } catch (error) {
        console.warn("hooks.load failed", error);
      }
      // A read for a choice that has changed since is dropped.
      if (generation.current !== mine) return;
      setText(next);
      setLoading(false);
    })();
    return () => {
      generation.current++;
    };
  }, [projectId]);

  const check = checkRecipeText(text);

  const save = () =>
    runOnce(async () => {
      if (!projectId || !check.valid) return;
      try {
        await commandClient.settingsSet(recipeSettingsKey(projectId), text);
        toast.success(t("apps.desktop.settings.hooks_save_success"));
      } catch (error) {
        if (knownRefusal(error) === "setting_not_stored") {
          // The native text names the settings key with the project's id: console only.
          console.warn("hooks.save refused", error);
          toast.error(t("apps.desktop.settings.hooks_not_stored"));
        } else {
          toast.error(t("apps.desktop.settings.hooks_save_failed", { reason: commandErrorText(error) }));
        }
      }
    });

  return (
    <section className="space-y-4">
      <TabHeading title={t("apps.desktop.settings.hooks_title")} description={t("apps.desktop.settings.hooks_description")} />
      <pre className="overflow-x-auto rounded-md bg-muted px-3 py-2 font-mono text-xs" data-testid="hooks-example">
        {t("apps.desktop.settings.hooks_recipe_placeholder")}
      </pre>
      <ProjectPicker
        label={t("apps.desktop.settings.hooks_project_picker_label")}
        placeholder={t("apps.desktop.settings.hooks_project_picker_placeholder")}
        value={projectId}
        onChange={choose}
      />
      {!projectId ? (
        <div className="rounded-lg border border-dashed p-4 text-sm text-muted-foreground" data-testid="hooks-no-project">
          {t("apps.desktop.settings.hooks_no_project_selected")}
        </div>
      ) : (
        <div className="space-y-2">
          <Label htmlFor={editorId}>{t("apps.desktop.settings.hooks_editor_label")}</Label>
          <Textarea
            id={editorId}
            className="h-48 font-mono text-[13px] leading-[1.5]"
            spellCheck={false}
            maxLength={RECIPE_TEXT_MAX}
            placeholder={t("apps.desktop.settings.hooks_recipe_placeholder")}
            value={text}
            disabled={loading}
            aria-invalid={!check.valid}
            aria-describedby={check.valid ? undefined : errorId}
            onChange={(e) => setText(e.target.value)}
            data-testid="hooks-editor"
          />
          {!check.valid ? (
            <p id={errorId} role="alert" className="text-sm text-destructive">
              {t("apps.desktop.settings.hooks_invalid_json", { reason: check.reason })}
            </p>
          ) : null}
          <Button
            disabled={saving || !check.valid || loading}
            onClick={() => void save()}
          >
            {t("apps.desktop.settings.hooks_save")}
          </Button>
        </div>
      )}
    </section>
  );
}
