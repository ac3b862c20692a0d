import { useTranslation } from "react-i18next";
import { commandClient } from "../../../api/commandClient";
import type { TaskTemplate } from "../../../types/records";
import { TypedConfirmDialog } from "../TypedConfirmDialog";

interface Props {
  template: TaskTemplate;
  onClose: () => void;
  onDeleted: () => void;
}

/** Deletes a template once its exact name has been typed. */
export function TemplateDeleteDialog({ template, onClose, onDeleted }: Props) {
  const { t } = useTranslation();
  const name = template.name;
  return (
    <TypedConfirmDialog
      title={t("apps.desktop.settings.templates_delete_title")}
      description={t("apps.desktop.settings.templates_delete_body", { name })}
      expected={name}
      inputAria={t("apps.desktop.settings.templates_delete_type_aria", { name })}
      placeholder={t("apps.desktop.settings.templates_delete_type_placeholder", { name })}
      confirmText={t("apps.desktop.settings.templates_delete_confirm_cta")}
      busyText={t("apps.desktop.common.loading")}
      testId="template-delete"
      run={() => commandClient.templateDelete(template.id)}
      successText={t("apps.desktop.settings.templates_delete_success", { name })}
      failureText={(reason) => t("apps.desktop.settings.templates_delete_failed", { reason })}
      onClose={onClose}
      onDone={onDeleted}
    />
  );
}
