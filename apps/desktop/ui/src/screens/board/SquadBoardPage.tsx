import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { useParams } from "react-router";
import { commandErrorText } from "../../api/commandErrorText";
import { toast } from "../../app/toast";
import { listenTaskStatus } from "../../api/pluginCalls";
import type { UnlistenFn } from "../../shell";
import { useSquadBoardStore } from "../../stores/squadBoardStore";
import type { TaskStatus } from "../../types/records";
import { KanbanBoard } from "./KanbanBoard";
import { SquadHeader } from "./SquadHeader";
import { isUlid, loadSquad } from "./squadLoader";

/** Follows `task:status` while the board shows; false once subscribing has failed. */
function useTaskStatusEvents(squadId: string | undefined): boolean {
  const [live, setLive] = useState(true);
  useEffect(() => {
    let active = true;
    let unlisten: UnlistenFn | undefined;
    setLive(true);
    listenTaskStatus((payload) => {
      // The payload comes from outside: use it only when it has the expected shape.
      const { task_id, status } = (payload ?? {}) as { task_id?: unknown; status?: unknown };
      if (active && typeof task_id === "string" && typeof status === "string") {
        useSquadBoardStore.getState().setStatus(task_id, status as TaskStatus);
      }
    }).then(
      (stop) => {
        // A subscription that completes after the board has gone is removed at once.
        if (active) unlisten = stop;
        else void Promise.resolve(stop()).catch(() => undefined);
      },
      (error: unknown) => {
        console.warn("listen(task:status) failed", error);
        if (active) setLive(false);
      },
    );
    return () => {
      active = false;
      if (unlisten) void Promise.resolve(unlisten()).catch(() => undefined);
    };
  }, [squadId]);
  return live;
}

/** Fills the board store with the route's squad; an id that is no ULID names no squad. */
function useSquadLoader(squadId: string | undefined) {
  useEffect(() => {
    const store = useSquadBoardStore.getState();
    store.setSquadAndTasks(null, []);
    if (!isUlid(squadId)) return;
    let active = true;
    store.setLoading(true);
    loadSquad(squadId).then(
      ({ squad, tasks }) => {
        if (active) useSquadBoardStore.getState().setSquadAndTasks(squad, tasks);
      },
      (error: unknown) => {
        console.warn("board: squad_get failed", error);
        if (active) toast.error(commandErrorText(error));
      },
    ).finally(() => {
      if (active) useSquadBoardStore.getState().setLoading(false);
    });
    return () => {
      active = false;
      useSquadBoardStore.getState().setLoading(false);
    };
  }, [squadId]);
}

export function SquadBoardPage() {
  const { t } = useTranslation();
  const { squadId } = useParams();
  const squad = useSquadBoardStore((s) => s.squad);
  const tasks = useSquadBoardStore((s) => s.tasks);
  const loading = useSquadBoardStore((s) => s.loading);
  useSquadLoader(squadId);
  const live = useTaskStatusEvents(squadId);

  return (
    <div className="flex h-full flex-col gap-4 p-6" data-testid="squad-board">
      <SquadHeader name={squad?.name ?? squadId ?? ""} status={squad?.status ?? null} />
      {tasks.length > 0 ? (
        // Tall boards scroll down here; a sideways scrollbar, when the board is narrower
        // than its columns, belongs right under the columns.
        <div className="min-h-0 flex-1 overflow-y-auto">
          <div className="@container overflow-x-auto pb-1">
            <KanbanBoard tasks={tasks} />
          </div>
        </div>
      ) : (
        !loading && (
          <div className="flex flex-1 items-center justify-center">
            <h2 className="text-center text-lg text-muted-foreground">{t("apps.desktop.kanban.empty_squad_ready")}</h2>
          </div>
        )
      )}
      {!live && (
        <p role="status" className="text-sm text-muted-foreground">
          {t("apps.desktop.kanban.stream_unavailable")}
        </p>
      )}
    </div>
  );
}
