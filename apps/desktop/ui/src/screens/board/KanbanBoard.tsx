import {
  type Announcements,
  closestCorners,
  DndContext,
  type DragEndEvent,
  DragOverlay,
  KeyboardSensor,
  PointerSensor,
  type UniqueIdentifier,
  useDndContext,
  useSensor,
  useSensors,
} from "@dnd-kit/core";
import { sortableKeyboardCoordinates } from "@dnd-kit/sortable";
import type { TFunction } from "i18next";
import { useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { useTranslation } from "react-i18next";
import { commandClient } from "../../api/commandClient";
import { toast } from "../../app/toast";
import { type BoardTask, useSquadBoardStore } from "../../stores/squadBoardStore";
import { BoardColumn } from "./BoardColumn";
import { dropTargetColumn, groupByColumn, KANBAN_COLUMNS } from "./boardColumns";
import { type LatestLineCache, LatestLineContext } from "./latestLineCache";
import { TaskCardOverlay } from "./TaskCard";
import { isNotImplemented } from "./notImplemented";

/** The texts of a refused move: the native side does not support moves yet, or it failed otherwise. */
export interface MoveRefusalTexts {
  notSupported: string;
  failed: string;
}

/**
 * Moves the dragged card to the column it was dropped in at once, then asks the native
 * side; a refusal puts the card back with a toast. Drops in the own column change nothing.
 */
export function dropHandler(texts: MoveRefusalTexts, onSettled?: (taskId: string, moved: Promise<void> | null) => void) {
  return ({ active, over }: Pick<DragEndEvent, "active" | "over">) => {
    const settle = (moved: Promise<void> | null) => onSettled?.(String(active.id), moved);
    if (!over) return settle(null);
    const store = useSquadBoardStore.getState();
    const target = dropTargetColumn(over.id, store.tasks);
    if (!target) return settle(null);
    const task = store.tasks.find((t) => t.id === active.id);
    if (!task || task.kanban_column === target) return settle(null);
    const previous = task.kanban_column;
    store.setTaskColumn(task.id, target);
    const moved = commandClient.taskSetColumn(task.id, target).then(
      () => undefined,
      (error: unknown) => {
        useSquadBoardStore.getState().revertTaskColumn(task.id, previous);
        toast.error(isNotImplemented(error) ? texts.notSupported : texts.failed);
        console.warn("task_set_column failed", error);
      },
    );
    settle(moved);
  };
}

/** What a screen reader hears during a move, naming tasks and columns, never ids. */
export function boardAnnouncements(t: TFunction, tasks: readonly BoardTask[]): Announcements {
  const taskName = (id: UniqueIdentifier) => tasks.find((task) => task.id === id)?.name ?? "";
  const columnTitle = (id: UniqueIdentifier) => {
    const column = dropTargetColumn(id, tasks);
    const entry = KANBAN_COLUMNS.find((c) => c.key === column);
    return entry ? t(entry.titleKey) : null;
  };
  const where = (key: "over" | "dropped", activeId: UniqueIdentifier, overId: UniqueIdentifier | undefined) => {
    const column = overId === undefined ? null : columnTitle(overId);
    return column === null
      ? t(`apps.desktop.kanban.dnd_${key}_nothing`, { taskName: taskName(activeId) })
      : t(`apps.desktop.kanban.dnd_${key}_column`, { taskName: taskName(activeId), column });
  };
  return {
    onDragStart: ({ active }) => t("apps.desktop.kanban.dnd_picked_up", { taskName: taskName(active.id) }),
    // Right after the pick-up the card is over itself: saying so would drown the pick-up.
    onDragOver: ({ active, over }) => (over?.id === active.id ? undefined : where("over", active.id, over?.id)),
    onDragEnd: ({ active, over }) => where("dropped", active.id, over?.id),
    onDragCancel: ({ active }) => t("apps.desktop.kanban.dnd_cancelled", { taskName: taskName(active.id) }),
  };
}

/** The card being moved, drawn where the pointer or the keyboard takes it. */
function MovingCard({ tasks }: { tasks: readonly BoardTask[] }) {
  const { active } = useDndContext();
  const task = active ? tasks.find((t) => t.id === active.id) : undefined;
  return <DragOverlay dropAnimation={null}>{task ? <TaskCardOverlay task={task} /> : null}</DragOverlay>;
}

/**
 * One column per row on a narrow content area, two on a medium one, four from about
 * 944 px: the width of a 1280 px window with the sidebar open. The rule follows the
 * board's own width, not the window's, so an open sidebar never pushes a column out.
 */
const GRID = "grid grid-cols-1 gap-4 @min-[29rem]:grid-cols-2 @min-[59rem]:grid-cols-4";

export function KanbanBoard({ tasks }: { tasks: BoardTask[] }) {
  const { t } = useTranslation();
  const sensors = useSensors(
    // A press that moves less than 5 px is a click, not a drag.
    useSensor(PointerSensor, { activationConstraint: { distance: 5 } }),
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );
  // A keyboard move re-mounts the card in its new column (and again when the move is
  // refused): the focus is put back on it after each of those renders.
  const [focusRequest, setFocusRequest] = useState<{ taskId: string; seq: number } | null>(null);
  const focusSeq = useRef(0);
  const requestFocus = (taskId: string) => setFocusRequest({ taskId, seq: ++focusSeq.current });
  useEffect(() => {
    if (!focusRequest) return;
    // Only a focus the re-mount lost is taken back: one the user has moved on stays.
    const lost = document.activeElement === null || document.activeElement === document.body;
    const card = document.querySelector<HTMLElement>(`[data-task-id="${CSS.escape(focusRequest.taskId)}"]`);
    if (card && lost) card.focus();
  }, [focusRequest]);

  const refocus = (taskId: string, moved: Promise<void> | null) => {
    requestFocus(taskId);
    void moved?.then(() => requestFocus(taskId));
  };
  // Only a keyboard move takes the focus back; a pointer drop leaves it where it is.
  const onDragEnd = (event: DragEndEvent) => {
    dropHandler(
      { notSupported: t("apps.desktop.kanban.move_not_supported"), failed: t("apps.desktop.kanban.set_column_failed") },
      event.activatorEvent instanceof KeyboardEvent ? refocus : undefined,
    )(event);
  };
  const groups = groupByColumn(tasks);
  const [latestLines] = useState<LatestLineCache>(() => new Map());

  return (
    <LatestLineContext.Provider value={latestLines}>
      <DndContext
        sensors={sensors}
        collisionDetection={closestCorners}
        onDragEnd={onDragEnd}
        onDragCancel={(event) => {
          if (event.activatorEvent instanceof KeyboardEvent) requestFocus(String(event.active.id));
        }}
        accessibility={{
          announcements: boardAnnouncements(t, tasks),
          screenReaderInstructions: { draggable: t("apps.desktop.kanban.dnd_instructions") },
        }}
      >
        <div role="list" aria-label={t("apps.desktop.kanban.board_aria")} className={GRID}>
          {KANBAN_COLUMNS.map((column) => (
            <div role="listitem" key={column.key}>
              <BoardColumn column={column.key} title={t(column.titleKey)} tasks={groups[column.key]} />
            </div>
          ))}
        </div>
        {/*
         * In the body: the board's size container would otherwise hold the fixed overlay and
         * shift it off the pointer. No drop animation: a refused move puts the card back at once.
         */}
        {createPortal(<MovingCard tasks={tasks} />, document.body)}
      </DndContext>
    </LatestLineContext.Provider>
  );
}
