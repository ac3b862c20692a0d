import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useParams } from "react-router";
import { commandErrorText } from "../../api/commandErrorText";
import { knownRefusal } from "../../api/knownRefusals";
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

/**
 * Why the route's squad is not shown: the "new" address that "Create a Squad" opens, an id
 * that names no squad, or a load that failed otherwise.
 */
type SquadAbsence = "new" | "not_found" | "failed" | null;

/** Fills the board store with the route's squad; an id that is no ULID names no squad. */
function useSquadLoader(squadId: string | undefined): SquadAbsence {
  const { t } = useTranslation();
  // The toast speaks the current language; a language change does not load the squad again.
  const text = useRef(t);
  text.current = t;
  const [absence, setAbsence] = useState<SquadAbsence>(null);
  useEffect(() => {
    const store = useSquadBoardStore.getState();
    store.setSquadAndTasks(null, []);
    if (!isUlid(squadId)) {
      setAbsence(squadId === "new" ? "new" : "not_found");
      return;
    }
    setAbsence(null);
    let active = true;
    store.setLoading(true);
    loadSquad(squadId).then(
      ({ squad, tasks }) => {
        if (active) useSquadBoardStore.getState().setSquadAndTasks(squad, tasks);
      },
      (error: unknown) => {
        console.warn("board: squad_get failed", error);
        if (!active) return;
        if (knownRefusal(error) === "squad_not_found") {
          setAbsence("not_found");
        } else {
          setAbsence("failed");
          toast.error(text.current("apps.desktop.kanban.squad_load_failed", { reason: commandErrorText(error) }));
        }
      },
    ).finally(() => {
      if (active) useSquadBoardStore.getState().setLoading(false);
    });
    return () => {
      active = false;
      useSquadBoardStore.getState().setLoading(false);
    };
  }, [squadId]);
  return absence;
}

// The heading and the line shown in place of a squad that is not there (never its raw id).
const ABSENCE_TEXTS: Record<Exclude<SquadAbsence, null>, { title: string; body: string }> = {
  new: { title: "apps.desktop.kanban.new_squad_title", body: "apps.desktop.kanban.new_squad_body" },
  not_found: { title: "apps.desktop.kanban.squad_not_found_title", body: "apps.desktop.kanban.squad_not_found_body" },
  failed: { title: "apps.desktop.kanban.squad_load_failed_title", body: "apps.desktop.kanban.squad_load_failed_body" },
};

export function SquadBoardPage() {
  const { t } = useTranslation();
  const { squadId } = useParams();
  const squad = useSquadBoardStore((s) => s.squad);
  const tasks = useSquadBoardStore((s) => s.tasks);
  const loading = useSquadBoardStore((s) => s.loading);
  const absence = useSquadLoader(squadId);
  const live = useTaskStatusEvents(squadId);
  const absent = absence && !squad ? ABSENCE_TEXTS[absence] : null;

  return (
    <div className="flex h-full flex-col gap-4 p-6" data-testid="squad-board">
      <SquadHeader name={absent ? t(absent.title) : (squad?.name ?? "")} status={squad?.status ?? null} />
      {absent ? (
        <div className="flex flex-1 items-center justify-center" data-testid="squad-absent">
          <p className="max-w-md text-center text-muted-foreground">{t(absent.body)}</p>
        </div>
      ) : tasks.length > 0 ? (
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
