import { create } from "zustand";
import type { KanbanColumn, ProviderId, Squad, TaskStatus } from "../types/records";

/** A task as the board reads it. */
export interface BoardTask {
  id: string;
  name: string;
  provider: ProviderId;
  status: TaskStatus;
  kanban_column: KanbanColumn;
  started_at_ms: number | null;
  updated_at_ms: number;
  project_id: string;
  squad_id: string;
}

export interface SquadBoardState {
  squad: Squad | null;
  tasks: BoardTask[];
  loading: boolean;
  setSquadAndTasks: (squad: Squad | null, tasks: BoardTask[]) => void;
  setStatus: (taskId: string, status: TaskStatus) => void;
  setTaskColumn: (taskId: string, column: KanbanColumn) => void;
  revertTaskColumn: (taskId: string, column: KanbanColumn) => void;
  setLoading: (loading: boolean) => void;
}

/** Applies `change` to the task with that id; an unknown id leaves the list as it is. */
function patchTask(tasks: BoardTask[], taskId: string, change: Partial<BoardTask>) {
  const index = tasks.findIndex((t) => t.id === taskId);
  if (index < 0) return {};
  const next = tasks.slice();
  next[index] = { ...tasks[index]!, ...change };
  return { tasks: next };
}

export const useSquadBoardStore = create<SquadBoardState>()((set) => ({
  squad: null,
  tasks: [],
  loading: false,
  setSquadAndTasks: (squad, tasks) => set({ squad, tasks }),
  setStatus: (taskId, status) =>
    set((s) => patchTask(s.tasks, taskId, { status, updated_at_ms: Date.now() })),
  setTaskColumn: (taskId, column) =>
    set((s) => patchTask(s.tasks, taskId, { kanban_column: column, updated_at_ms: Date.now() })),
  revertTaskColumn: (taskId, column) =>
    set((s) => patchTask(s.tasks, taskId, { kanban_column: column })),
  setLoading: (loading) => set({ loading }),
}));
