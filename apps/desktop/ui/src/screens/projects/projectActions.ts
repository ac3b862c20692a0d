import { captureEvent } from "../../api/captureEvent";
import { commandClient } from "../../api/commandClient";
import { commandErrorText } from "../../api/commandErrorText";
import { toast } from "../../app/toast";
import { useProjectsStore } from "../../stores/projectsStore";
import type { Project } from "../../types/records";

export type RegisterOutcome = { ok: true; project: Project } | { ok: false; error: string };

/**
 * Registers the path exactly as typed, records the analytics event and reloads the list.
 * A refusal resolves to its display text (`generic` when it carries none).
 */
export async function registerProject(path: string, generic: string): Promise<RegisterOutcome> {
  let project: Project | null;
  try {
    project = await commandClient.projectRegister(path);
  } catch (error) {
    return { ok: false, error: commandErrorText(error, generic) || generic };
  }
  if (!project) return { ok: false, error: generic };
  void captureEvent("project_registered", { project_id: project.id, quick_mode: project.quickModeEnabled });
  // A failed reload is the store's to log; the registration itself stands.
  await useProjectsStore.getState().load();
  return { ok: true, project };
}

/**
 * Unregisters and reloads. A failure is logged under `where`, raised as an error toast and
 * reported as false, so the caller keeps its confirmation open.
 */
export async function disconnectProject(projectId: string, where: string): Promise<boolean> {
  try {
    await commandClient.projectUnregister(projectId);
  } catch (error) {
    console.warn(`${where}: project_unregister failed`, error);
    toast.error(commandErrorText(error));
    return false;
  }
  await useProjectsStore.getState().load();
  return true;
}
