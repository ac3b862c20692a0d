import { useState } from "react";
import { useTranslation } from "react-i18next";
import { commandClient } from "../../../api/commandClient";
import { commandErrorText } from "../../../api/commandErrorText";
import { toast } from "../../../app/toast";
import { Button, Dialog, Input } from "../../../components/ui";
import type { TaskTemplate } from "../../../types/records";

interface Props {
  template: TaskTemplate;
  onClose: () => void;
  onDeleted: () => void;
}

/** Deletes a template once its exact name has been typed. */
export function TemplateDeleteDialog({ template, onClose, onDeleted }: Props) {
  const { t } = useTranslation();
  const [typed, setTyped] = useState("");
  const [deleting, setDeleting] = useState(false);
  const name = template.name;
  const matches = typed === name;

  const close = () => {
    if (!deleting) onClose();
  };

  const confirm = async () => {
    setDeleting(true);
    try {
      await commandClient.templateDelete(template.id);
      toast.success(t("apps.desktop.settings.templates_delete_success", { name }));
      onDeleted();
    } catch (error) {
      toast.error(t("apps.desktop.settings.templates_delete_failed", { reason: commandErrorText(error) }));
      setDeleting(false);
    }
  };

  return (
    <Dialog
      open
      onClose={close}
      title={t("apps.desktop.settings.templates_delete_title")}
      description={t("apps.desktop.settings.templates_delete_body", { name })}
      footer={
        <>
          <Button variant="outline" disabled={deleting} onClick={close}>
            {t("apps.desktop.common.cancel")}
          </Button>
          <Button
            variant="destructive"
            disabled={!matches || deleting}
            onClick={() => void confirm()}
            data-testid="template-delete-confirm"
          >
            {deleting ? t("apps.desktop.common.loading") : t("apps.desktop.settings.templates_delete_confirm_cta")}
          </Button>
        </>
      }
    >
      <Input
        autoFocus
        autoComplete="off"
        spellCheck={false}
        maxLength={1024}
        disabled={deleting}
        value={typed}
        onChange={(e) => setTyped(e.target.value)}
        placeholder={t("apps.desktop.settings.templates_delete_type_placeholder", { name })}
        aria-label={t("apps.desktop.settings.templates_delete_type_aria", { name })}
        data-testid="template-delete-input"
      />
    </Dialog>
  );
}
