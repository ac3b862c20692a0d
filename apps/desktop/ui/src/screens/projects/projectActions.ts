import { captureEvent } from "../../api/captureEvent";
import { commandClient } from "../../api/commandClient";
import { commandErrorText } from "../../api/commandErrorText";
import { knownRefusal } from "../../api/knownRefusals";
import { toast } from "../../app/toast";
import { useProjectsStore } from "../../stores/projectsStore";
import type { Project } from "../../types/records";

export type RegisterOutcome = { ok: true; project: Project } | { ok: false; error: string };

/** A text of the register dialog by its key under `apps.desktop.project_list.`. */
export type RegisterText = (key: string, values?: Record<string, string>) => string;

/** The display text of a refused registration: our own for the common ones, named by the path. */
export function registerErrorText(error: unknown, path: string, text: RegisterText): string {
  switch (knownRefusal(error)) {
    case "path_not_found":
      return text("register_error_path_not_found", { path });
    case "not_a_repository":
      return text("register_error_not_a_repository", { path });
    default: {
      const generic = text("register_error_generic");
      return commandErrorText(error, generic) || generic;
    }
  }
}

/**
 * Registers the path, records the analytics event and reloads the list. A refusal resolves
 * to its display text; a known one's native text goes to the console only.
 */
export async function registerProject(path: string, text: RegisterText): Promise<RegisterOutcome> {
  let project: Project | null;
  try {
    project = await commandClient.projectRegister(path);
  } catch (error) {
    if (knownRefusal(error)) console.warn("RegisterProjectModal: project_register refused", error);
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
