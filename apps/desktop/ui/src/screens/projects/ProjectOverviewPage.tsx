import { ArrowLeft, Boxes, FolderGit2, Plus, Trash2 } from "lucide-react";
import { useEffect, useState } from "react";
import { useNavigate, useParams } from "react-router";
import { useTranslation } from "react-i18next";
import { EmptyState } from "../../components/EmptyState";
import { Button } from "../../components/ui";
import { useSingleFlight } from "../../lib/useSingleFlight";
import { useProjectsStore } from "../../stores/projectsStore";
import { disconnectProject } from "./projectActions";
import { ProjectDetails } from "./ProjectDetails";
import { RemoveProjectDialog } from "./RemoveProjectDialog";

const P = "apps.desktop.project_list.";

export function ProjectOverviewPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { projectId } = useParams();
  const projects = useProjectsStore((s) => s.projects);
  const loading = useProjectsStore((s) => s.loading);
  const select = useProjectsStore((s) => s.select);
  const project = projects.find((p) => p.id === projectId) ?? null;
  const [confirming, setConfirming] = useState(false);
  const [removing, runOnce] = useSingleFlight();

  const foundId = project?.id ?? null;
  useEffect(() => {
    if (foundId !== null) select(foundId);
  }, [foundId, select]);

  const listed = projects.length > 0;
  useEffect(() => {
    if (foundId === null && listed) navigate("/projects", { replace: true });
  }, [foundId, listed, navigate]);

  if (project === null) {
    if (loading || listed) {
      return (
        <div className="flex h-full items-center justify-center text-sm text-muted-foreground">
          {t("apps.desktop.app.loading")}
        </div>
      );
    }
    // Nothing is registered, so the id cannot appear: say so and offer the way back.
    return (
      <div className="flex h-full flex-col p-6" data-testid="project-not-found">
        <EmptyState
          icon={FolderGit2}
          className="flex-1"
          title={t(`${P}empty_heading`)}
          description={t(`${P}empty_body`)}
          action={<Button onClick={() => navigate("/projects")}>{t("apps.desktop.common.back")}</Button>}
        />
      </div>
    );
  }

  const createSquad = () => navigate(`/projects/${project.id}/squads/new`);

  const confirmRemove = () =>
    runOnce(async () => {
      const done = await disconnectProject(project.id, "ProjectOverviewPage", (reason) =>
        t(`${P}remove_failed`, { name: project.name, reason }),
      );
      if (done) {
        setConfirming(false);
        navigate("/projects", { replace: true });
      }
    });

  return (
    <div className="flex h-full flex-col">
      <header className="flex flex-wrap items-start justify-between gap-4 border-b p-6">
        <div className="flex min-w-0 items-start gap-3">
          <Button variant="ghost" size="icon" onClick={() => navigate("/projects")} aria-label={t("apps.desktop.common.back")}>
            <ArrowLeft className="h-4 w-4" aria-hidden />
          </Button>
          <div className="flex min-w-0 flex-col gap-2">
            <h1 className="truncate text-2xl font-semibold">{t(`${P}overview_page_title`, { name: project.name })}</h1>
            <ProjectDetails project={project} pathKey={`${P}overview_path_label`} />
          </div>
        </div>
        <div className="flex items-center gap-2">
          <Button onClick={createSquad}>
            <Plus className="h-4 w-4" aria-hidden />
            {t(`${P}overview_create_squad_cta`)}
          </Button>
          <Button
            variant="ghost"
            size="icon"
            onClick={() => setConfirming(true)}
            aria-label={t(`${P}remove_action_aria`, { name: project.name })}
          >
            <Trash2 className="h-4 w-4" aria-hidden />
          </Button>
        </div>
      </header>
      <div className="flex flex-1 flex-col p-6">
        <EmptyState
          icon={Boxes}
          className="flex-1"
          title={t("apps.desktop.empty_state.no_squads_heading")}
          action={<Button onClick={createSquad}>{t("apps.desktop.empty_state.no_squads_cta")}</Button>}
        />
      </div>
      <RemoveProjectDialog
        name={confirming ? project.name : null}
        removing={removing}
        onCancel={() => setConfirming(false)}
        onConfirm={() => void confirmRemove()}
      />
    </div>
  );
}
