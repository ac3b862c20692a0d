import { useSortable } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { useTranslation } from "react-i18next";
import { Badge } from "../../components/ui";
import { providerDisplayName } from "../../lib/providerDisplayName";
import type { BoardTask } from "../../stores/squadBoardStore";
import { formatElapsed } from "./boardColumns";
import { TaskControls } from "./TaskControls";
import { useTaskStream } from "./useTaskStream";

/**
 * One task on the board: a sortable item of its column. There is no task screen to open
 * yet, so a click leads nowhere; Enter and Space pick the card up for a keyboard move.
 */
export function TaskCard({ task }: { task: BoardTask }) {
  const { t } = useTranslation();
  const latest = useTaskStream(task.id);
  const { attributes, listeners, setNodeRef, transform, transition, isDragging } = useSortable({ id: task.id });

  return (
    <article
      ref={setNodeRef}
      {...attributes}
      {...listeners}
      aria-label={t("apps.desktop.kanban.task_card_aria", { name: task.name })}
      data-task-id={task.id}
      style={{ transform: CSS.Transform.toString(transform), transition }}
      className={
        "cursor-grab touch-none space-y-2 rounded-lg border bg-card p-3 text-card-foreground shadow-sm " +
        "focus-visible:outline-2 focus-visible:outline-ring " +
        (isDragging ? "opacity-50" : "")
      }
    >
      <div className="flex items-center gap-2">
        <h3 className="min-w-0 flex-1 truncate text-sm font-medium" title={task.name}>
          {task.name}
        </h3>
        <Badge variant="outline" className="shrink-0">
          {providerDisplayName(task.provider)}
        </Badge>
      </div>
      <TaskControls task={task} />
      {task.status === "running" && (
        <p className="text-xs text-muted-foreground tabular-nums" data-testid="card-running">
          {t("apps.desktop.kanban.card_status_running", { elapsedTime: formatElapsed(task.started_at_ms, Date.now()) })}
        </p>
      )}
      {task.status === "awaiting_review" && (
        <p className="text-xs text-warning">{t("apps.desktop.kanban.card_status_waiting")}</p>
      )}
      {latest !== null && (
        <p className="truncate font-mono text-xs text-muted-foreground" data-testid="card-latest">
          {t("apps.desktop.kanban.card_latest_label")} {latest}
        </p>
      )}
    </article>
  );
}
