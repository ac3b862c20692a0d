import { useTranslation } from "react-i18next";
import type { Project } from "../../types/records";

/**
 * The "Path" row. The project record carries no branch (it is chosen per squad), so no
 * "Default branch" row is shown: it could only ever be empty.
 */
export function ProjectDetails({ project, pathKey }: { project: Project; pathKey: string }) {
  const { t } = useTranslation();
  return (
    <dl className="grid grid-cols-[auto_minmax(0,1fr)] gap-x-4 gap-y-1 text-sm">
      <dt className="text-muted-foreground">{t(pathKey)}</dt>
      <dd className="truncate font-mono text-xs leading-5" title={project.path} data-testid="project-path">
        {project.path}
      </dd>
    </dl>
  );
}
