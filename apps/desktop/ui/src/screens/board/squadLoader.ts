import { commandClient } from "../../api/commandClient";
import { dateTimeToMs } from "../../lib/dateTimeToMs";
import type { BoardTask } from "../../stores/squadBoardStore";
import type { Squad, Task } from "../../types/records";

// Crockford base32, 26 characters, the first at most 7 (128 bits); either case, as the
// native parser reads it.
const ULID = /^[0-7][0-9A-HJKMNP-TV-Z]{25}$/i;

/** Whether a route's squad id can name a stored squad ("new" and the like cannot). */
export function isUlid(text: string | undefined): text is string {
  return text !== undefined && ULID.test(text);
}

/**
 * The board's view of a native task. The native record carries no start time, so a
 * running card shows 0:00; the project comes from the squad.
 */
export function toBoardTask(task: Task, projectId: string): BoardTask {
  return {
    id: task.id,
    name: task.name,
    provider: task.provider,
    status: task.status,
    kanban_column: task.kanbanColumn,
    started_at_ms: null,
    updated_at_ms: dateTimeToMs(task.updatedAt),
    project_id: projectId,
    squad_id: task.squadId,
  };
}

export interface LoadedSquad {
  squad: Squad;
  tasks: BoardTask[];
}

/** The squad with its tasks in board form; rejects as `squad_get` does. */
export async function loadSquad(squadId: string): Promise<LoadedSquad> {
  const squad = await commandClient.squadGet(squadId);
  const tasks = (squad.tasks ?? []).map((t) => toBoardTask(t, squad.projectId));
  return { squad, tasks };
}
