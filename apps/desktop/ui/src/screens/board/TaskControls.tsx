import { Pause, Play, Square } from "lucide-react";
import type { ReactNode, SyntheticEvent } from "react";
import { useTranslation } from "react-i18next";
import { commandClient } from "../../api/commandClient";
import { commandErrorText } from "../../api/commandErrorText";
import { knownRefusal } from "../../api/knownRefusals";
import { toast } from "../../app/toast";
import type { BoardTask } from "../../stores/squadBoardStore";
import { usePauseSupport } from "./pauseSupport";
import { isNotImplemented } from "./notImplemented";

// Presses and clicks in the controls belong to the controls, not to the card's drag.
const keepInside = (e: SyntheticEvent) => e.stopPropagation();

function IconButton(props: { label: string; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      aria-label={props.label}
      title={props.label}
      onClick={props.onClick}
      className="inline-flex size-9 items-center justify-center rounded-md text-muted-foreground hover:bg-accent hover:text-accent-foreground focus-visible:outline-2 focus-visible:outline-ring"
    >
      {props.children}
    </button>
  );
}

/** Pause or resume (where supported) and cancel, for a running or paused task only. */
export function TaskControls({ task }: { task: BoardTask }) {
  const { t } = useTranslation();
  const pauseSupported = usePauseSupport();
  const status: string = task.status;
  if (status !== "running" && status !== "paused") return null;

  const cancel = () =>
    commandClient.taskCancel(task.id).then(
      () => toast.success(t("apps.desktop.task_controls.cancelled_toast")),
      (error: unknown) => {
        if (knownRefusal(error) === "task_not_running") {
          console.warn("task_cancel refused", error);
          toast.error(t("apps.desktop.task_controls.cancel_not_running", { name: task.name }));
        } else {
          toast.error(t("apps.desktop.task_controls.cancel_failed", { name: task.name, reason: commandErrorText(error) }));
        }
      },
    );

  const pauseOrResume = (resume: boolean) =>
    (resume ? commandClient.taskResume(task.id) : commandClient.taskPause(task.id)).then(
      () => toast.success(t(resume ? "apps.desktop.task_controls.resumed_toast" : "apps.desktop.task_controls.paused_toast")),
      (error: unknown) =>
        toast.error(
          isNotImplemented(error)
            ? t("apps.desktop.task_controls.pause_unsupported")
            : t(resume ? "apps.desktop.task_controls.resume_failed" : "apps.desktop.task_controls.pause_failed", {
                name: task.name,
                reason: commandErrorText(error),
              }),
        ),
    );

  return (
    <div
      className="ml-auto flex w-fit gap-1"
      onPointerDown={keepInside}
      onKeyDown={keepInside}
      onClick={keepInside}
      data-testid="task-controls"
    >
      {pauseSupported && status === "running" && (
        <IconButton label={t("apps.desktop.task_controls.pause_aria", { name: task.name })} onClick={() => void pauseOrResume(false)}>
          <Pause className="size-4" aria-hidden />
        </IconButton>
      )}
      {pauseSupported && status === "paused" && (
        <IconButton label={t("apps.desktop.task_controls.resume_aria", { name: task.name })} onClick={() => void pauseOrResume(true)}>
          <Play className="size-4" aria-hidden />
        </IconButton>
      )}
      <IconButton label={t("apps.desktop.task_controls.cancel_aria", { name: task.name })} onClick={() => void cancel()}>
        <Square className="size-4" aria-hidden />
      </IconButton>
    </div>
  );
}
