import { useTranslation } from "react-i18next";
import { Button, Dialog } from "../../components/ui";

export interface RemoveProjectDialogProps {
  /** The project's name; the dialog is shown while it is not null. */
  name: string | null;
  removing: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}

/** The confirmation before a project is disconnected; the repository itself is untouched. */
export function RemoveProjectDialog({ name, removing, onCancel, onConfirm }: RemoveProjectDialogProps) {
  const { t } = useTranslation();
  const close = () => {
    if (!removing) onCancel();
  };
  return (
    <Dialog
      open={name !== null}
      onClose={close}
      dismissible={!removing}
      title={t("apps.desktop.project_list.remove_modal_title")}
      description={t("apps.desktop.project_list.remove_modal_body", { name: name ?? "" })}
      footer={
        <>
          <Button variant="outline" disabled={removing} onClick={close}>
            {t("apps.desktop.project_list.remove_cancel_cta")}
          </Button>
          <Button variant="destructive" disabled={removing} onClick={onConfirm}>
            {t("apps.desktop.project_list.remove_confirm_cta")}
          </Button>
        </>
      }
    />
  );
}
