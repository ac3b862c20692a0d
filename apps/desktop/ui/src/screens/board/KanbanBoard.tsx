import {
  closestCorners,
  DndContext,
  type DragEndEvent,
  KeyboardSensor,
  PointerSensor,
  useSensor,
  useSensors,
} from "@dnd-kit/core";
import { sortableKeyboardCoordinates } from "@dnd-kit/sortable";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { commandClient } from "../../api/commandClient";
import { toast } from "../../app/toast";
import { type BoardTask, useSquadBoardStore } from "../../stores/squadBoardStore";
import { BoardColumn } from "./BoardColumn";
import { dropTargetColumn, groupByColumn, KANBAN_COLUMNS } from "./boardColumns";
import { type LatestLineCache, LatestLineContext } from "./latestLineCache";

/**
 * Moves the dragged card to the column it was dropped in at once, then asks the native
 * side; a refusal puts the card back with a toast. Drops in the own column change nothing.
 */
export function dropHandler(failedText: string) {
  return ({ active, over }: Pick<DragEndEvent, "active" | "over">) => {
    if (!over) return;
    const store = useSquadBoardStore.getState();
    const target = dropTargetColumn(over.id, store.tasks);
    if (!target) return;
    const task = store.tasks.find((t) => t.id === active.id);
    if (!task || task.kanban_column === target) return;
    const previous = task.kanban_column;
    store.setTaskColumn(task.id, target);
    commandClient.taskSetColumn(task.id, target).catch((error: unknown) => {
      useSquadBoardStore.getState().revertTaskColumn(task.id, previous);
      toast.error(failedText);
      console.warn("task_set_column failed", error);
    });
  };
}

// Columns never shrink below their 280 px: a narrow content area scrolls sideways.
const GRID =
  "grid grid-cols-[minmax(280px,1fr)] gap-4 md:grid-cols-[repeat(2,minmax(280px,1fr))] " +
  "lg:grid-cols-[repeat(4,minmax(280px,1fr))]";

export function KanbanBoard({ tasks }: { tasks: BoardTask[] }) {
  const { t } = useTranslation();
  const sensors = useSensors(
    // A press that moves less than 5 px is a click, not a drag.
    useSensor(PointerSensor, { activationConstraint: { distance: 5 } }),
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );
  const onDragEnd = dropHandler(t("apps.desktop.kanban.set_column_failed"));
  const groups = groupByColumn(tasks);
  const [latestLines] = useState<LatestLineCache>(() => new Map());

  return (
    <LatestLineContext.Provider value={latestLines}>
      <DndContext sensors={sensors} collisionDetection={closestCorners} onDragEnd={onDragEnd}>
        <div role="list" aria-label={t("apps.desktop.kanban.board_aria")} className={GRID}>
          {KANBAN_COLUMNS.map((column) => (
            <div role="listitem" key={column.key}>
              <BoardColumn column={column.key} title={t(column.titleKey)} tasks={groups[column.key]} />
            </div>
          ))}
        </div>
      </DndContext>
    </LatestLineContext.Provider>
  );
}
