import { create } from "zustand";
import { commandClient } from "../api/commandClient";
import type { Project } from "../types/records";

export interface ProjectsState {
  /** In the order project_list returns them: most recently updated first. */
  projects: Project[];
  selectedProjectId: string | null;
  loading: boolean;
  registerModalOpen: boolean;
  load: () => Promise<void>;
  select: (projectId: string | null) => void;
  setRegisterModalOpen: (open: boolean) => void;
}

export const useProjectsStore = create<ProjectsState>()((set) => ({
  projects: [],
  selectedProjectId: null,
  loading: false,
  registerModalOpen: false,

  load: async () => {
    set({ loading: true });
    try {
      const projects = await commandClient.projectList();
      set({ projects: projects ?? [], loading: false });
    } catch (error) {
      console.warn("projects.load: project_list failed", error);
      set({ loading: false });
    }
  },
  select: (projectId) => set({ selectedProjectId: projectId }),
  setRegisterModalOpen: (open) => set({ registerModalOpen: open }),
}));
