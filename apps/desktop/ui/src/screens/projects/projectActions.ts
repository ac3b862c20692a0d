import { captureEvent } from "../../api/captureEvent";
import { commandClient } from "../../api/commandClient";
import { commandErrorText } from "../../api/commandErrorText";
import type { KnownRefusal } from "../../api/knownRefusals";
import { homeDir } from "../../api/pluginCalls";
import { refusalText } from "../../api/refusalText";
import { toast } from "../../app/toast";
import { useProjectsStore } from "../../stores/projectsStore";
import type { Project } from "../../types/records";

export type RegisterOutcome = { ok: true; project: Project } | { ok: false; error: string };

/** A text of the register dialog by its key under `apps.desktop.project_list.`. */
export type RegisterText = (key: string, values?: Record<string, string>) => string;

const REGISTER_REFUSALS: Partial<Record<KnownRefusal, string>> = {
  path_not_found: "register_error_path_not_found",
  not_a_repository: "register_error_not_a_repository",
  already_registered: "register_error_already_registered",
  outside_home: "register_error_outside_home",
  path_has_dotdot: "register_error_dotdot",
};

/**
 * The display text of a refused registration: always ours, named by the path sent. A busy
 * database says so; anything unforeseen reads as the generic sentence.
 */
export function registerErrorText(error: unknown, path: string, text: RegisterText): string {
  return refusalText(error, text, REGISTER_REFUSALS, "register_error_generic", { path });
}

const startsAtHome = (path: string) => path === "~" || path.startsWith("~/");

/** `~` and `~/…` name the home folder; any other text is a path as it stands. */
export function expandHome(path: string, home: string): string {
  if (!startsAtHome(path)) return path;
  const base = home.replace(/\/+$/, "");
  return path === "~" ? base || "/" : base + path.slice(1);
}

async function pathToSend(typed: string): Promise<string> {
  if (!startsAtHome(typed)) return typed;
  try {
    return expandHome(typed, await homeDir());
  } catch (error) {
    // Sent as typed, the native side answers that nothing is there.
    console.warn("RegisterProjectModal: the home folder could not be resolved", error);
    return typed;
  }
}

/**
 * Registers the path (a leading `~` expanded to the home folder), records the analytics
 * event and reloads the list. A refusal resolves to our display text; the native text goes
 * to the console.
 */
export async function registerProject(typed: string, text: RegisterText): Promise<RegisterOutcome> {
  const path = await pathToSend(typed);
  let project: Project | null;
  try {
    project = await commandClient.projectRegister(path);
  } catch (error) {
    console.warn("RegisterProjectModal: project_register refused", error);
    return { ok: false, error: registerErrorText(error, path, text) };
  }
  if (!project) return { ok: false, error: text("register_error_generic") };
  void captureEvent("project_registered", { project_id: project.id, quick_mode: project.quickModeEnabled });
  // A failed reload is the store's to log; the registration itself stands.
  await useProjectsStore.getState().load();
  return { ok: true, project };
}

/**
 * Unregisters and reloads. A failure is logged under `where`, raised as an error toast and
 * reported as false, so the caller keeps its confirmation open.
 */
export async function disconnectProject(
  projectId: string,
  where: string,
  failureText: (reason: string) => string,
): Promise<boolean> {
  try {
    await commandClient.projectUnregister(projectId);
  } catch (error) {
    console.warn(`${where}: project_unregister failed`, error);
    toast.error(failureText(commandErrorText(error)));
    return false;
  }
  await useProjectsStore.getState().load();
  return true;
}
