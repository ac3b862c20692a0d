import { useCallback, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { commandClient } from "../../../api/commandClient";
import { toast } from "../../../app/toast";
import { Button } from "../../../components/ui";
import { formatRelativeTime } from "../../../i18n/format";
import { providerDisplayName } from "../../../lib/providerDisplayName";
import type { TaskTemplate } from "../../../types/records";
import { ProjectPicker } from "./ProjectPicker";
import { TemplateDeleteDialog } from "./TemplateDeleteDialog";
import { useChosenProject } from "./useChosenProject";
import { TabHeading } from "../TabHeading";

const BOX = "rounded-lg border border-dashed p-4 text-sm text-muted-foreground";

export function TemplatesTab() {
  const { t, i18n } = useTranslation();
  const language = i18n.language;
  const [projectId, choose] = useChosenProject();
  const [templates, setTemplates] = useState<TaskTemplate[]>([]);
  const [loading, setLoading] = useState(false);
  const [deleting, setDeleting] = useState<TaskTemplate | null>(null);

  const refresh = useCallback(async (id: string) => {
    setLoading(true);
    try {
      setTemplates((await commandClient.templateList(id)) ?? []);
    } catch (error) {
      console.warn("templates.refresh failed", error);
      toast.error(t("apps.desktop.settings.templates_list_failed"));
    }
    setLoading(false);
  }, [t]);

  useEffect(() => {
    if (projectId) void refresh(projectId);
    else setTemplates([]);
    // The list is read again when the display language changes.
  }, [projectId, language, refresh]);

  return (
    <section className="space-y-4">
      <TabHeading title={t("apps.desktop.settings.templates_title")} description={t("apps.desktop.settings.templates_description")} />
      <ProjectPicker
        label={t("apps.desktop.settings.templates_project_picker_label")}
        placeholder={t("apps.desktop.settings.templates_project_picker_placeholder")}
        value={projectId}
        onChange={choose}
      />
      {!projectId ? (
        <div className={BOX} data-testid="templates-no-project">
          {t("apps.desktop.settings.templates_no_project_selected")}
        </div>
      ) : loading ? (
        <div className={BOX} role="status">
          {t("apps.desktop.common.loading")}
        </div>
      ) : templates.length === 0 ? (
        <div className={BOX} data-testid="templates-empty">
          <h3 className="font-medium text-foreground">{t("apps.desktop.settings.templates_empty_heading")}</h3>
          <p>{t("apps.desktop.settings.templates_empty_body")}</p>
        </div>
      ) : (
        <table className="w-full text-sm" data-testid="templates-table">
          <thead className="text-left text-muted-foreground">
            <tr className="border-b">
              <th className="py-2 font-medium">{t("apps.desktop.settings.templates_col_name")}</th>
              <th className="py-2 font-medium">{t("apps.desktop.settings.templates_col_provider")}</th>
              <th className="py-2 font-medium">{t("apps.desktop.settings.templates_col_updated")}</th>
              <th className="py-2 text-right font-medium">{t("apps.desktop.settings.templates_col_actions")}</th>
            </tr>
          </thead>
          <tbody>
            {templates.map((template) => (
              <tr key={template.id} className="border-b last:border-0" data-testid="template-row">
                <td className="py-2">
                  <div className="font-medium">{template.name}</div>
                  {template.description ? (
                    <div className="text-xs text-muted-foreground">{template.description}</div>
                  ) : null}
                </td>
                <td className="py-2">
                  {template.provider
                    ? providerDisplayName(template.provider)
                    : t("apps.desktop.settings.templates_provider_any")}
                </td>
                <td className="py-2 tabular-nums">{formatRelativeTime(template.updatedAtMs, language)}</td>
                <td className="py-2 text-right">
                  <Button variant="outline" size="sm" onClick={() => setDeleting(template)}>
                    {t("apps.desktop.settings.templates_delete_cta")}
                  </Button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {deleting ? (
        <TemplateDeleteDialog
          template={deleting}
          onClose={() => setDeleting(null)}
          onDeleted={() => {
            setDeleting(null);
            if (projectId) void refresh(projectId);
          }}
        />
      ) : null}
    </section>
  );
}
