import { FolderGit2, Trash2 } from "lucide-react";
import { useTranslation } from "react-i18next";
import { Badge, Button, cn } from "../../components/ui";
import type { Project } from "../../types/records";
import { ProjectDetails } from "./ProjectDetails";

export interface ProjectCardProps {
  project: Project;
  isMostRecent: boolean;
  /** Whether the squad list holds a squad of this project; null while it is not known. */
  hasSquads: boolean | null;
  onOpen: (project: Project) => void;
  onRemove: (project: Project) => void;
}

export function ProjectCard({ project, isMostRecent, hasSquads, onOpen, onRemove }: ProjectCardProps) {
  const { t } = useTranslation();
  const name = { name: project.name };
  return (
    <article
      className={cn(
        "flex flex-col gap-3 rounded-lg border bg-card p-4 text-card-foreground shadow-sm",
        isMostRecent && "border-primary ring-1 ring-primary",
      )}
      data-testid="project-card"
      data-most-recent={isMostRecent || undefined}
    >
      <header className="flex items-start gap-3">
        <FolderGit2 className="mt-0.5 h-5 w-5 shrink-0 text-muted-foreground" aria-hidden />
        <div className="flex min-w-0 flex-1 flex-col gap-1">
          <h2 className="truncate font-semibold">{project.name}</h2>
          {project.quickModeEnabled ? (
            <Badge variant="warning" className="self-start">
              {t("apps.desktop.project_list.card_quick_mode_badge")}
            </Badge>
          ) : null}
        </div>
        <Button
          variant="ghost"
          size="icon"
          onClick={() => onRemove(project)}
          aria-label={t("apps.desktop.project_list.remove_action_aria", name)}
        >
          <Trash2 className="h-4 w-4" aria-hidden />
        </Button>
      </header>
      <ProjectDetails project={project} pathKey="apps.desktop.project_list.card_path_label" />
      <div className="flex items-center justify-between gap-2">
        {/* Said only when the squad list shows none; an unknown list says nothing. */}
        <p className="text-xs text-muted-foreground" data-testid="project-activity">
          {hasSquads === false ? t("apps.desktop.project_list.card_no_activity") : null}
        </p>
        <Button
          variant={isMostRecent ? "outline" : "ghost"}
          size="sm"
          className={isMostRecent ? "border-primary text-primary" : undefined}
          onClick={() => onOpen(project)}
          aria-label={t("apps.desktop.project_list.card_open_aria", name)}
        >
          {t("apps.desktop.project_list.open_action")}
        </Button>
      </div>
    </article>
  );
}
