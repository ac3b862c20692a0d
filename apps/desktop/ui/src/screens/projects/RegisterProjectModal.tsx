import { FolderOpen, X } from "lucide-react";
import { useId, useState, type FormEvent } from "react";
import { useNavigate } from "react-router";
import { useTranslation } from "react-i18next";
import { Button, Dialog, Input, Label } from "../../components/ui";
import { pickDirectory } from "../../api/pluginCalls";
import { useSingleFlight } from "../../lib/useSingleFlight";
import { registerProject } from "./projectActions";

export interface RegisterProjectModalProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

const P = "apps.desktop.project_list.";

/** Registers a local git repository; mounted afresh on every opening, so it starts empty. */
export function RegisterProjectModal({ open, onOpenChange }: RegisterProjectModalProps) {
  const { t } = useTranslation();
  return (
    <Dialog
      open={open}
      onClose={() => onOpenChange(false)}
      title={t(`${P}register_modal_title`)}
      description={t(`${P}register_modal_body`)}
      className="relative"
    >
      {open ? <RegisterForm onOpenChange={onOpenChange} /> : null}
    </Dialog>
  );
}

function RegisterForm({ onOpenChange }: { onOpenChange: (open: boolean) => void }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const [path, setPath] = useState("");
  const [submitting, runOnce] = useSingleFlight();
  const [error, setError] = useState<string | null>(null);
  const fieldId = useId();
  // White space around a pasted path is never part of it.
  const typed = path.trim();

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (typed.length === 0) return;
    return runOnce(async () => {
      setError(null);
      const outcome = await registerProject(typed, (key, values) => t(`${P}${key}`, values));
      if (!outcome.ok) {
        setError(outcome.error);
        return;
      }
      onOpenChange(false);
      navigate(`/projects/${outcome.project.id}`);
    });
  };

  const browse = async () => {
    try {
      const chosen = await pickDirectory(t(`${P}path_field_label`));
      if (chosen !== null) setPath(chosen);
    } catch (failure) {
      console.warn("RegisterProjectModal: dialog open failed", failure);
    }
  };

  return (
    <form onSubmit={(e) => void submit(e)} className="flex flex-col gap-4">
      <div className="flex flex-col gap-2">
        <Label htmlFor={fieldId}>{t(`${P}path_field_label`)}</Label>
        <div className="flex gap-2">
          <Input
            id={fieldId}
            value={path}
            onChange={(e) => setPath(e.target.value)}
            placeholder={t(`${P}path_field_placeholder`)}
            spellCheck={false}
            autoComplete="off"
            className="font-mono"
          />
          <Button variant="outline" onClick={() => void browse()} aria-label={t(`${P}path_browse_aria`)}>
            <FolderOpen className="h-4 w-4" aria-hidden />
            {t(`${P}path_browse`)}
          </Button>
        </div>
      </div>
      {error !== null ? (
        <div role="alert" className="rounded-md border border-destructive/50 bg-destructive/10 p-3">
          <p className="text-sm font-semibold text-destructive">{t(`${P}register_error_title`)}</p>
          <p className="mt-1 text-sm break-words">{error}</p>
        </div>
      ) : null}
      <div className="flex justify-end gap-2">
        <Button variant="outline" onClick={() => onOpenChange(false)}>
          {t("apps.desktop.common.cancel")}
        </Button>
        <Button type="submit" disabled={submitting || typed.length === 0}>
          {t(submitting ? `${P}register_in_progress` : `${P}register_cta`)}
        </Button>
      </div>
      {/* Last in the panel so the dialog's first-focus lands on the path field. */}
      <Button
        variant="ghost"
        size="icon"
        className="absolute top-3 right-3"
        onClick={() => onOpenChange(false)}
        aria-label={t("apps.desktop.common.close")}
      >
        <X className="h-4 w-4" aria-hidden />
      </Button>
    </form>
  );
}
