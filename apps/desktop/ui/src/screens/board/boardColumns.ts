import type { BoardTask } from "../../stores/squadBoardStore";
import type { KanbanColumn } from "../../types/records";

/** The board's columns in display order, each with the key of its title. */
export const KANBAN_COLUMNS: ReadonlyArray<{ key: KanbanColumn; titleKey: string }> = [
  { key: "pending", titleKey: "apps.desktop.kanban.column_pending" },
  { key: "running", titleKey: "apps.desktop.kanban.column_running" },
  { key: "awaiting_review", titleKey: "apps.desktop.kanban.column_awaiting_review" },
  { key: "done", titleKey: "apps.desktop.kanban.column_done" },
];

export function isKanbanColumn(value: unknown): value is KanbanColumn {
  return KANBAN_COLUMNS.some((c) => c.key === value);
}

/** The tasks of each column, each list in store order; a task of no known column is in none. */
export function groupByColumn(tasks: readonly BoardTask[]): Record<KanbanColumn, BoardTask[]> {
  const groups: Record<KanbanColumn, BoardTask[]> = { pending: [], running: [], awaiting_review: [], done: [] };
  for (const task of tasks) {
    if (isKanbanColumn(task.kanban_column)) groups[task.kanban_column].push(task);
  }
  return groups;
}

/**
 * The column a drop lands in: the droppable itself when it is a column, else the column of
 * the card it is (dropping on a card joins that card's column); null when neither.
 */
export function dropTargetColumn(overId: string | number | null | undefined, tasks: readonly BoardTask[]): KanbanColumn | null {
  if (overId === null || overId === undefined) return null;
  if (isKanbanColumn(overId)) return overId;
  const card = tasks.find((t) => t.id === overId);
  return card && isKanbanColumn(card.kanban_column) ? card.kanban_column : null;
}

/** Elapsed time as whole minutes (uncapped), a colon and two-digit seconds: 62:05. */
export function formatElapsed(startedAtMs: number | null, now: number): string {
  if (startedAtMs === null) return "0:00";
  const seconds = Math.max(0, Math.floor((now - startedAtMs) / 1000));
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
}
