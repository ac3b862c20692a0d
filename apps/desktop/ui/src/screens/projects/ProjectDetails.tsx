import { useTranslation } from "react-i18next";
import type { Project } from "../../types/records";

/**
 * The "Path" and "Default branch" rows. The project record carries no branch (it is chosen
 * per squad), so that row keeps its label with an empty value.
 */
export function ProjectDetails({ project, pathKey, branchKey }: { project: Project; pathKey: string; branchKey: string }) {
  const { t } = useTranslation();
  return (
    <dl className="grid grid-cols-[auto_minmax(0,1fr)] gap-x-4 gap-y-1 text-sm">
      <dt className="text-muted-foreground">{t(pathKey)}</dt>
      <dd className="truncate font-mono text-xs leading-5" title={project.path} data-testid="project-path">
        {project.path}
      </dd>
      <dt className="text-muted-foreground">{t(branchKey)}</dt>
      <dd className="font-mono text-xs leading-5" data-testid="project-branch" />
    </dl>
  );
}
