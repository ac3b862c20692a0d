import { FolderGit2, Plus } from "lucide-react";
import { useState } from "react";
import { useNavigate } from "react-router";
import { useTranslation } from "react-i18next";
import { EmptyState } from "../../components/EmptyState";
import { Button } from "../../components/ui";
import { useSingleFlight } from "../../lib/useSingleFlight";
import { useProjectsStore } from "../../stores/projectsStore";
import type { Project } from "../../types/records";
import { disconnectProject } from "./projectActions";
import { ProjectCard } from "./ProjectCard";
import { RegisterProjectModal } from "./RegisterProjectModal";
import { RemoveProjectDialog } from "./RemoveProjectDialog";
import { useProjectsWithSquads } from "./useProjectsWithSquads";

const P = "apps.desktop.project_list.";

/** The registered repositories, most recently updated first, as the store holds them. */
export function ProjectListPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const projects = useProjectsStore((s) => s.projects);
  const registerOpen = useProjectsStore((s) => s.registerModalOpen);
  const setRegisterOpen = useProjectsStore((s) => s.setRegisterModalOpen);
  const select = useProjectsStore((s) => s.select);
  const [pending, setPending] = useState<Project | null>(null);
  const [removing, runOnce] = useSingleFlight();
  const withSquads = useProjectsWithSquads(projects.length > 0);

  const open = (project: Project) => {
    select(project.id);
    navigate(`/projects/${project.id}`);
  };

  const confirmRemove = () =>
    runOnce(async () => {
      if (pending === null) return;
      const name = pending.name;
      const done = await disconnectProject(pending.id, "ProjectListPage", (reason) =>
        t(`${P}remove_failed`, { name, reason }),
      );
      // A refused disconnect keeps the dialog, so the user sees what is still registered.
      if (done) setPending(null);
    });

  const modal = <RegisterProjectModal open={registerOpen} onOpenChange={setRegisterOpen} />;

  if (projects.length === 0) {
    return (
      <div className="flex h-full flex-col p-6">
        <EmptyState
          icon={FolderGit2}
          className="flex-1"
          title={t(`${P}empty_heading`)}
          description={t(`${P}empty_body`)}
          action={<Button onClick={() => setRegisterOpen(true)}>{t(`${P}empty_cta`)}</Button>}
        />
        {modal}
      </div>
    );
  }

  return (
    <div className="flex flex-col gap-6 p-6">
      <header className="flex items-center justify-between gap-4">
        <h1 className="text-2xl font-semibold">{t(`${P}page_title`)}</h1>
        <Button onClick={() => setRegisterOpen(true)}>
          <Plus className="h-4 w-4" aria-hidden />
          {t(`${P}empty_cta`)}
        </Button>
      </header>
      <div className="grid grid-cols-1 gap-4 lg:grid-cols-2">
        {projects.map((project, index) => (
          <ProjectCard
            key={project.id}
            project={project}
            isMostRecent={index === 0}
            hasSquads={withSquads ? withSquads.has(project.id) : null}
            onOpen={open}
            onRemove={setPending}
          />
        ))}
      </div>
      {modal}
      <RemoveProjectDialog
        name={pending?.name ?? null}
        removing={removing}
        onCancel={() => setPending(null)}
        onConfirm={() => void confirmRemove()}
      />
    </div>
  );
}
