import { useSortable } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import type { TFunction } from "i18next";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Badge } from "../../components/ui";
import { providerDisplayName } from "../../lib/providerDisplayName";
import type { BoardTask } from "../../stores/squadBoardStore";
import { formatElapsed } from "./boardColumns";
import { useLatestLineCache } from "./latestLineCache";
import { TaskControls } from "./TaskControls";
import { useTaskStream } from "./useTaskStream";

const TASK_STATUSES = ["pending", "running", "awaiting_review", "approved", "discarded", "merged", "failed", "cancelled"];

/** A task status in words; a value this build does not know is shown as it came. */
export function taskStatusText(t: TFunction, status: string): string {
  return TASK_STATUSES.includes(status) ? t(`apps.desktop.kanban.task_status_${status}`) : status;
}

const CARD = "space-y-2 rounded-lg border bg-card p-3 text-card-foreground shadow-sm";

/**
 * What a card shows: the title on up to two lines (all of it while the card has the
 * keyboard focus, and in its hover text), the agent, the controls and the status lines.
 */
function CardContent(props: { task: BoardTask; latest: string | null; controls: ReactNode }) {
  const { t } = useTranslation();
  const { task, latest } = props;
  return (
    <>
      <h3
        className="line-clamp-2 text-sm font-medium wrap-anywhere group-focus-visible:line-clamp-none"
        title={task.name}
      >
        {task.name}
      </h3>
      <div className="flex min-h-9 flex-wrap items-center gap-2">
        <Badge variant="outline">{providerDisplayName(task.provider)}</Badge>
        {props.controls}
      </div>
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
    </>
  );
}

/**
 * One task on the board: a sortable item of its column, named by its title and status.
 * There is no task screen to open yet, so a click leads nowhere; Enter and Space pick the
 * card up for a keyboard move.
 */
export function TaskCard({ task }: { task: BoardTask }) {
  const { t } = useTranslation();
  const latest = useTaskStream(task.id);
  const { attributes, listeners, setNodeRef, transform, transition, isDragging } = useSortable({
    id: task.id,
    // A move over this card lands in its column.
    data: { column: task.kanban_column },
    attributes: { roleDescription: t("apps.desktop.kanban.card_role") },
  });

  return (
    <article
      ref={setNodeRef}
      {...attributes}
      {...listeners}
      aria-label={t("apps.desktop.kanban.task_card_aria", { name: task.name, status: taskStatusText(t, task.status) })}
      data-task-id={task.id}
      style={{ transform: CSS.Transform.toString(transform), transition }}
      className={
        `group cursor-grab touch-none ${CARD} focus-visible:outline-2 focus-visible:outline-ring ` +
        (isDragging ? "opacity-50" : "")
      }
    >
      <CardContent task={task} latest={latest} controls={<TaskControls task={task} />} />
    </article>
  );
}

/**
 * The copy of a card that follows the pointer (or the keyboard) during a move. It is only
 * a picture: screen readers follow the move through the board's announcements.
 */
export function TaskCardOverlay({ task }: { task: BoardTask }) {
  const latest = useLatestLineCache()?.get(task.id) ?? null;
  return (
    <div aria-hidden className={`${CARD} cursor-grabbing shadow-lg ring-2 ring-primary`} data-testid="drag-overlay">
      <CardContent task={task} latest={latest} controls={null} />
    </div>
  );
}
