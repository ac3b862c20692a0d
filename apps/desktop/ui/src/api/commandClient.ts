import type { Channel } from "../shell";
import { invokeCommand } from "./invokeCommand";
import type {
  AgentInstallStatus,
  BranchProtectionStatus,
  CommandCheckResult,
  ConflictGraph,
  CostDashboard,
  CostExportKind,
  Disposition,
  DispositionOutcome,
  FileDiff,
  HookRunResult,
  KanbanColumn,
  PreflightRequest,
  PreflightResponse,
  Project,
  ProviderConfigView,
  ProviderId,
  PullRequestLink,
  Squad,
  SquadCreateParams,
  StreamChunk,
  TaskTemplate,
  TemplateFields,
  TemplateInstance,
  TimeRange,
  UndoWindowEntry,
} from "../types/records";

/** Drops keys whose value is undefined, so absent optional arguments are not sent at all. */
function defined<T extends Record<string, unknown>>(record: T): T {
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(record)) {
    if (value !== undefined) out[key] = value;
  }
  return out as T;
}

function dispositionParams(taskId: string, d: Disposition): Record<string, unknown> {
  switch (d.kind) {
    case "approve":
      return { kind: d.kind, task_id: taskId };
    case "merge":
      return {
        kind: d.kind,
        task_id: taskId,
        pr_title: d.pr_title,
        pr_body: d.pr_body,
        override_branch_protection: d.override_branch_protection,
      };
    case "discard":
      return { kind: d.kind, task_id: taskId, typed_confirmation: d.typed_confirmation };
  }
}

/** One method per desktop command; each sends exactly that command's own argument keys. */
export const commandClient = {
  projectRegister: (path: string) =>
    invokeCommand<Project>("project_register", { params: { path } }),
  projectList: () => invokeCommand<Project[]>("project_list"),
  projectUnregister: (projectId: string) =>
    invokeCommand<null>("project_unregister", { projectId }),
  projectSetBranchProtectionEnabled: (projectId: string, enabled: boolean) =>
    invokeCommand<null>("project_set_branch_protection_enabled", { projectId, enabled }),
  projectSetQuickMode: (projectId: string, enabled: boolean) =>
    invokeCommand<null>("project_set_quick_mode", { projectId, enabled }),

  squadCreate: (params: SquadCreateParams) =>
    invokeCommand<string>("squad_create", {
      params: {
        projectId: params.projectId,
        name: params.name,
        tasks: params.tasks.map((t) => ({ name: t.name, prompt: t.prompt, provider: t.provider })),
      },
    }),
  squadLaunch: (squadId: string) => invokeCommand<null>("squad_launch", { squadId }),
  squadGet: (id: string) => invokeCommand<Squad>("squad_get", { id }),
  squadList: () => invokeCommand<Squad[]>("squad_list"),
  squadBudgetPreflight: (request: PreflightRequest) =>
    invokeCommand<PreflightResponse>("squad_budget_preflight", {
      request: defined({
        project_id: request.project_id,
        template_kind: request.template_kind,
        task_count: request.task_count,
        provider: request.provider,
      }),
    }),

  taskCancel: (id: string) => invokeCommand<null>("task_cancel", { id }),
  taskPause: (id: string) => invokeCommand<null>("task_pause", { id }),
  taskResume: (id: string) => invokeCommand<null>("task_resume", { id }),
  taskDispose: (taskId: string, disposition: Disposition) =>
    invokeCommand<DispositionOutcome>("task_dispose", { params: dispositionParams(taskId, disposition) }),
  taskAttachStream: (taskId: string, onChunk: Channel<StreamChunk>) =>
    invokeCommand<null>("task_attach_stream", { taskId, onChunk }),
  taskSetColumn: (id: string, column: KanbanColumn) =>
    invokeCommand<null>("task_set_column", { id, column }),

  settingsGet: (key: string) => invokeCommand<string | null>("settings_get", { key }),
  /** `value` is JSON text, such as `"dark"` with its quotes, or `true`. */
  settingsSet: (key: string, value: string) =>
    invokeCommand<null>("settings_set", { key, value }),

  byokSetKey: (provider: ProviderId, key: string) =>
    invokeCommand<ProviderConfigView>("byok_set_key", { provider, key }),
  byokTestConnection: (provider: ProviderId) =>
    invokeCommand<ProviderConfigView>("byok_test_connection", { provider }),
  byokListProviders: () => invokeCommand<ProviderConfigView[]>("byok_list_providers"),
  byokRemoveKey: (provider: ProviderId) => invokeCommand<null>("byok_remove_key", { provider }),

  gitOpenPr: (taskId: string, prTitle: string, prBody: string) =>
    invokeCommand<PullRequestLink>("git_open_pr", { taskId, prTitle, prBody }),
  checkBranchProtection: (projectId: string, targetBranch: string) =>
    invokeCommand<BranchProtectionStatus>("check_branch_protection", { projectId, targetBranch }),

  costRollup: (projectId: string, range: TimeRange) =>
    invokeCommand<CostDashboard>("cost_rollup", { projectId, range }),
  costExportCsv: (projectId: string, range: TimeRange, targetPath: string, kind: CostExportKind) =>
    invokeCommand<null>("cost_export_csv", { projectId, range, targetPath, kind }),

  conflictPredict: (squadId: string) =>
    invokeCommand<ConflictGraph>("conflict_predict", { squadId }),
  hooksRunPostCompletion: (taskId: string) =>
    invokeCommand<HookRunResult[]>("hooks_run_post_completion", { taskId }),

  quickModeToggle: (projectId: string, enabled: boolean) =>
    invokeCommand<null>("quick_mode_toggle", { projectId, enabled }),
  /** The native argument is named `taskId` but carries the undo entry's id. */
  quickModeUndo: (undoId: string) => invokeCommand<null>("quick_mode_undo", { taskId: undoId }),
  quickModeListUndoWindow: (projectId: string) =>
    invokeCommand<UndoWindowEntry[]>("quick_mode_list_undo_window", { projectId }),
  quickModeCheckCommand: (command: string) =>
    invokeCommand<CommandCheckResult>("quick_mode_check_command", { command }),

  diffCompute: (taskId: string, filePath: string) =>
    invokeCommand<FileDiff>("diff_compute", { taskId, filePath }),
  agentCheckAllInstalled: () => invokeCommand<AgentInstallStatus[]>("agent_check_all_installed"),

  telemetrySetOptIn: (optedIn: boolean) =>
    invokeCommand<null>("telemetry_set_opt_in", { optedIn }),
  telemetryQueueSize: () => invokeCommand<number>("telemetry_queue_size"),
  /** `properties` is any JSON value; `captureEvent` sends the JSON text of an object. */
  telemetryCapture: (event: string, properties: unknown) =>
    invokeCommand<null>("telemetry_capture", { event, properties }),

  templateCreate: (name: string, fields: TemplateFields) =>
    invokeCommand<TaskTemplate>("template_create", {
      params: defined({
        projectId: fields.projectId,
        name,
        prompt: fields.prompt,
        description: fields.description,
        provider: fields.provider,
        hooksRecipeJson: fields.hooksRecipeJson,
      }),
    }),
  templateList: (projectId: string) =>
    invokeCommand<TaskTemplate[]>("template_list", { projectId }),
  templateInstantiate: (templateId: string) =>
    invokeCommand<TemplateInstance>("template_instantiate", { templateId }),
  templateDelete: (templateId: string) =>
    invokeCommand<null>("template_delete", { templateId }),
};

export type CommandClient = typeof commandClient;
