import { useDroppable } from "@dnd-kit/core";
import { SortableContext, verticalListSortingStrategy } from "@dnd-kit/sortable";
import { useTranslation } from "react-i18next";
import type { BoardTask } from "../../stores/squadBoardStore";
import type { KanbanColumn } from "../../types/records";
import { TaskCard } from "./TaskCard";

export function BoardColumn(props: { column: KanbanColumn; title: string; tasks: BoardTask[] }) {
  const { t } = useTranslation();
  const { setNodeRef, isOver } = useDroppable({ id: props.column });

  return (
    <section
      ref={setNodeRef}
      aria-label={props.title}
      data-column={props.column}
      className={
        "flex min-h-[400px] min-w-[14rem] flex-col gap-3 rounded-lg border bg-muted/40 p-3 transition-colors " +
        (isOver ? "border-primary" : "")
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
