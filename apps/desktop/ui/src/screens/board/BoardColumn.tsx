import { useDndContext, useDroppable } from "@dnd-kit/core";
import { SortableContext, verticalListSortingStrategy } from "@dnd-kit/sortable";
import { useTranslation } from "react-i18next";
import type { BoardTask } from "../../stores/squadBoardStore";
import type { KanbanColumn } from "../../types/records";
import { isKanbanColumn } from "./boardColumns";
import { TaskCard } from "./TaskCard";

/**
 * The column a move would take the card to: the column under it, or the column of the card
 * under it; none while that is the card's own column (dropping there changes nothing).
 */
function useDropColumn(): KanbanColumn | null {
  const { active, over } = useDndContext();
  if (!active || !over) return null;
  const column: unknown = isKanbanColumn(over.id) ? over.id : over.data.current?.column;
  return isKanbanColumn(column) && column !== active.data.current?.column ? column : null;
}

/** A column of the board, highlighted while a moved card would land in it. */
export function BoardColumn(props: { column: KanbanColumn; title: string; tasks: BoardTask[] }) {
  const { t } = useTranslation();
  const { setNodeRef } = useDroppable({ id: props.column });
  const dropTarget = useDropColumn() === props.column;

  return (
    <section
      ref={setNodeRef}
      aria-label={props.title}
      data-column={props.column}
      data-drop-target={dropTarget || undefined}
      className={
        "flex min-h-[400px] min-w-[14rem] flex-col gap-3 rounded-lg border p-3 transition-colors " +
        (dropTarget ? "border-primary bg-primary/10 ring-2 ring-primary" : "bg-muted/40")
      }
    >
      <header className="flex items-baseline justify-between gap-2">
        <h2 className="text-sm font-semibold">{props.title}</h2>
        <span className="text-xs text-muted-foreground tabular-nums" data-testid="column-count">
          {t("apps.desktop.kanban.column_count", { count: props.tasks.length })}
        </span>
      </header>
      <SortableContext items={props.tasks.map((task) => task.id)} strategy={verticalListSortingStrategy}>
        <div className="flex flex-1 flex-col gap-2">
          {props.tasks.map((task) => (
            <TaskCard key={task.id} task={task} />
          ))}
        </div>
      </SortableContext>
    </section>
  );
}
