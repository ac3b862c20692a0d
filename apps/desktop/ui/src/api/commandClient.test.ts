import { beforeEach, describe, expect, it, vi } from "vitest";
import { fake, FakeChannel } from "../test/fakeShell";
import type { Channel } from "../shell";
import type { StreamChunk } from "../types/records";
import { captureEvent } from "./captureEvent";
import { commandClient as c } from "./commandClient";
import { apiKeysCreate, apiKeysList, apiKeysRevoke, cloudSyncStatus } from "./directCalls";

vi.mock("../shell", async () => (await import("../test/fakeShell")).shellModule);

const ID = "01JH5Z4W6Q2V8N3K7R9T0M1B2C";
const channel = new FakeChannel<StreamChunk>() as unknown as Channel<StreamChunk>;

beforeEach(() => fake.reset());

describe("commandClient sends each command's own argument keys", () => {
  it.each<[string, () => Promise<unknown>, string, Record<string, unknown>]>([
    ["projectRegister", () => c.projectRegister("/home/u/repo"), "project_register", { params: { path: "/home/u/repo" } }],
    ["projectList", () => c.projectList(), "project_list", {}],
    ["projectUnregister", () => c.projectUnregister(ID), "project_unregister", { projectId: ID }],
    ["projectSetBranchProtectionEnabled", () => c.projectSetBranchProtectionEnabled(ID, false), "project_set_branch_protection_enabled", { projectId: ID, enabled: false }],
    ["projectSetQuickMode", () => c.projectSetQuickMode(ID, true), "project_set_quick_mode", { projectId: ID, enabled: true }],
    [
      "squadCreate",
      () => c.squadCreate({ projectId: ID, name: "s", tasks: [{ name: "t", prompt: "p", provider: "aider" }] }),
      "squad_create",
      { params: { projectId: ID, name: "s", tasks: [{ name: "t", prompt: "p", provider: "aider" }] } },
    ],
    ["squadLaunch", () => c.squadLaunch(ID), "squad_launch", { squadId: ID }],
    ["squadGet", () => c.squadGet(ID), "squad_get", { id: ID }],
    ["squadList", () => c.squadList(), "squad_list", {}],
    [
      "squadBudgetPreflight without provider",
      () => c.squadBudgetPreflight({ project_id: ID, template_kind: "feature", task_count: 3 }),
      "squad_budget_preflight",
      { request: { project_id: ID, template_kind: "feature", task_count: 3 } },
    ],
    [
      "squadBudgetPreflight with provider",
      () => c.squadBudgetPreflight({ project_id: ID, template_kind: "feature", task_count: 3, provider: "ollama" }),
      "squad_budget_preflight",
      { request: { project_id: ID, template_kind: "feature", task_count: 3, provider: "ollama" } },
    ],
    ["taskCancel", () => c.taskCancel(ID), "task_cancel", { id: ID }],
    ["taskPause", () => c.taskPause(ID), "task_pause", { id: ID }],
    ["taskResume", () => c.taskResume(ID), "task_resume", { id: ID }],
    ["taskDispose approve", () => c.taskDispose(ID, { kind: "approve" }), "task_dispose", { params: { kind: "approve", task_id: ID } }],
    [
      "taskDispose merge",
      () => c.taskDispose(ID, { kind: "merge", pr_title: "T", pr_body: "B", override_branch_protection: false }),
      "task_dispose",
      { params: { kind: "merge", task_id: ID, pr_title: "T", pr_body: "B", override_branch_protection: false } },
    ],
    [
      "taskDispose discard",
      () => c.taskDispose(ID, { kind: "discard", typed_confirmation: "fix login" }),
      "task_dispose",
      { params: { kind: "discard", task_id: ID, typed_confirmation: "fix login" } },
    ],
    ["taskAttachStream", () => c.taskAttachStream(ID, channel), "task_attach_stream", { taskId: ID, onChunk: channel }],
    ["taskSetColumn", () => c.taskSetColumn(ID, "done"), "task_set_column", { id: ID, column: "done" }],
    ["settingsGet", () => c.settingsGet("theme"), "settings_get", { key: "theme" }],
    ["settingsSet", () => c.settingsSet("theme", '"dark"'), "settings_set", { key: "theme", value: '"dark"' }],
    ["byokSetKey", () => c.byokSetKey("claude_code", "sk-ant-x"), "byok_set_key", { provider: "claude_code", key: "sk-ant-x" }],
    ["byokTestConnection", () => c.byokTestConnection("codex_cli"), "byok_test_connection", { provider: "codex_cli" }],
    ["byokListProviders", () => c.byokListProviders(), "byok_list_providers", {}],
    ["byokRemoveKey", () => c.byokRemoveKey("cline"), "byok_remove_key", { provider: "cline" }],
    ["gitOpenPr", () => c.gitOpenPr(ID, "T", "B"), "git_open_pr", { taskId: ID, prTitle: "T", prBody: "B" }],
    ["checkBranchProtection", () => c.checkBranchProtection(ID, "main"), "check_branch_protection", { projectId: ID, targetBranch: "main" }],
    ["costRollup", () => c.costRollup(ID, "last30_days"), "cost_rollup", { projectId: ID, range: "last30_days" }],
    [
      "costExportCsv",
      () => c.costExportCsv(ID, "all_time", "/home/u/c.csv", "per_task"),
      "cost_export_csv",
      { projectId: ID, range: "all_time", targetPath: "/home/u/c.csv", kind: "per_task" },
    ],
    ["conflictPredict", () => c.conflictPredict(ID), "conflict_predict", { squadId: ID }],
    ["hooksRunPostCompletion", () => c.hooksRunPostCompletion(ID), "hooks_run_post_completion", { taskId: ID }],
    ["quickModeToggle global", () => c.quickModeToggle("", true), "quick_mode_toggle", { projectId: "", enabled: true }],
    ["quickModeUndo carries the undo id as taskId", () => c.quickModeUndo(ID), "quick_mode_undo", { taskId: ID }],
    ["quickModeListUndoWindow", () => c.quickModeListUndoWindow(ID), "quick_mode_list_undo_window", { projectId: ID }],
    ["quickModeCheckCommand", () => c.quickModeCheckCommand("rm -rf /"), "quick_mode_check_command", { command: "rm -rf /" }],
    ["diffCompute", () => c.diffCompute(ID, "src/a.ts"), "diff_compute", { taskId: ID, filePath: "src/a.ts" }],
    ["agentCheckAllInstalled", () => c.agentCheckAllInstalled(), "agent_check_all_installed", {}],
    ["telemetrySetOptIn", () => c.telemetrySetOptIn(true), "telemetry_set_opt_in", { optedIn: true }],
    ["telemetryQueueSize", () => c.telemetryQueueSize(), "telemetry_queue_size", {}],
    ["telemetryCapture", () => c.telemetryCapture("x", "{}"), "telemetry_capture", { event: "x", properties: "{}" }],
    [
      "templateCreate with required fields only",
      () => c.templateCreate("n", { projectId: ID, prompt: "p" }),
      "template_create",
      { params: { projectId: ID, name: "n", prompt: "p" } },
    ],
    [
      "templateCreate with every field",
      () => c.templateCreate("n", { projectId: ID, prompt: "p", description: "d", provider: "open_code", hooksRecipeJson: "[]" }),
      "template_create",
      { params: { projectId: ID, name: "n", prompt: "p", description: "d", provider: "open_code", hooksRecipeJson: "[]" } },
    ],
    ["templateList", () => c.templateList(ID), "template_list", { projectId: ID }],
    ["templateInstantiate", () => c.templateInstantiate(ID), "template_instantiate", { templateId: ID }],
    ["templateDelete", () => c.templateDelete(ID), "template_delete", { templateId: ID }],
    ["apiKeysList", () => apiKeysList(), "api_keys_list", {}],
    ["apiKeysCreate", () => apiKeysCreate({ name: "ci" }), "api_keys_create", { request: { name: "ci" } }],
    ["apiKeysRevoke", () => apiKeysRevoke("key_1"), "api_keys_revoke", { id: "key_1" }],
    ["cloudSyncStatus", () => cloudSyncStatus(), "cloud_sync_status", {}],
  ])("%s", async (_name, call, cmd, args) => {
    fake.answer(cmd, null);
    await call();
    expect(fake.calls).toEqual([{ cmd, args }]);
    // Exact key set: nothing extra rides along (toEqual ignores undefined-valued keys).
    expect(Object.keys(fake.calls[0]!.args).sort()).toEqual(Object.keys(args).sort());
  });

  it("passes results through unchanged and rejections unchanged", async () => {
    const projects = [{ id: ID, createdAt: [2026, 31, 0, 0, 0, 0, 0, 0, 0] }];
    fake.answer("project_list", projects);
    await expect(c.projectList()).resolves.toBe(projects);

    const error = { kind: "db", message: "db: locked", details: null };
    fake.fail("project_list", error);
    await expect(c.projectList()).rejects.toBe(error);
    fake.fail("cost_rollup", "invalid args `range` for command `cost_rollup`: bad");
    await expect(c.costRollup(ID, "last7_days")).rejects.toBe("invalid args `range` for command `cost_rollup`: bad");
  });

  it("never logs arguments or results", async () => {
    const spies = (["log", "info", "warn", "error", "debug"] as const).map((m) =>
      vi.spyOn(console, m).mockImplementation(() => undefined),
    );
    fake.answer("byok_set_key", { provider: "claude_code" });
    await c.byokSetKey("claude_code", "sk-ant-api03-secret");
    fake.answer("api_keys_create", { id: "k", key: "zk_live_fullsecret" });
    await apiKeysCreate({ name: "ci" });
    fake.fail("byok_set_key", { kind: "keyring", message: "keyring: locked", details: null });
    await c.byokSetKey("claude_code", "sk-ant-api03-secret").catch(() => undefined);
    for (const spy of spies) expect(spy).not.toHaveBeenCalled();
  });
});

describe("captureEvent", () => {
  it("sends the properties as the JSON text of the object", async () => {
    fake.answer("telemetry_capture", null);
    await captureEvent("project_registered", { project_id: ID, quick_mode: false });
    await captureEvent("install_completed");
    expect(fake.calls).toEqual([
      { cmd: "telemetry_capture", args: { event: "project_registered", properties: `{"project_id":"${ID}","quick_mode":false}` } },
      { cmd: "telemetry_capture", args: { event: "install_completed", properties: "{}" } },
    ]);
  });

  it("warns and resolves when the capture fails", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const error = { kind: "validation", message: "validation failed on `event`: bad", details: null };
    fake.fail("telemetry_capture", error);
    await expect(captureEvent("Bad Name")).resolves.toBeUndefined();
    expect(warn).toHaveBeenCalledWith("posthog.capture failed", error);
  });
});
