// Records exactly as the native side sends them: field names, casing and date forms are
// kept as they arrive (camelCase for most records, snake_case for the diff, the sync
// status, the budget preflight and the cloud API-key records). Screens convert dates.

/** Year, day of year, hour, minute, second, nanosecond, UTC offset hours, minutes, seconds. */
export type DateTime9 = [number, number, number, number, number, number, number, number, number];

export const PROVIDERS = [
  "claude_code",
  "codex_cli",
  "cursor_cli",
  "aider",
  "cline",
  "open_code",
  "ollama",
] as const;
export type ProviderId = (typeof PROVIDERS)[number];

export type GitProvider =
  | { kind: "git_hub" }
  | { kind: "git_lab" }
  | { kind: "git_lab_self_hosted"; host: string }
  | { kind: "bitbucket" };

export interface Project {
  id: string;
  name: string;
  path: string;
  gitProvider: GitProvider | null;
  gitOwner: string | null;
  gitRepo: string | null;
  branchProtectionEnabled: boolean;
  quickModeEnabled: boolean;
  createdAt: DateTime9;
  updatedAt: DateTime9;
}

export type TaskStatus =
  | "pending"
  | "running"
  | "awaiting_review"
  | "approved"
  | "discarded"
  | "merged"
  | "failed"
  | "cancelled";

export type SquadStatus =
  | "pending"
  | "launching"
  | "running"
  | "awaiting_review"
  | "completed"
  | "failed"
  | "cancelled";

export type KanbanColumn = "pending" | "running" | "awaiting_review" | "done";

export interface Task {
  id: string;
  squadId: string;
  name: string;
  prompt: string;
  provider: ProviderId;
  worktreePath: string;
  worktreeBranch: string;
  status: TaskStatus;
  position: number;
  kanbanColumn: KanbanColumn;
  createdAt: DateTime9;
  updatedAt: DateTime9;
}

export interface Squad {
  id: string;
  projectId: string;
  name: string;
  status: SquadStatus;
  sourceBranch: string;
  createdAt: DateTime9;
  startedAt: DateTime9 | null;
  completedAt: DateTime9 | null;
  tasks: Task[];
}

export interface SquadTaskInput {
  name: string;
  prompt: string;
  provider: ProviderId;
}

export interface SquadCreateParams {
  projectId: string;
  name: string;
  tasks: SquadTaskInput[];
}

export interface PreflightRequest {
  project_id: string;
  template_kind: string;
  task_count: number;
  provider?: string;
}

export interface PreflightResponse {
  verdict: string;
  projected_cost_cents?: number;
  envelope_remaining_cents: number | null;
  cohort_size: number;
  cohort_kind: string;
  override_token?: string;
  confirmation_token?: string;
  expires_at?: string;
  reason?: string;
  warning?: string;
}

/** A disposition as a screen chooses it; the client adds the task id. */
export type Disposition =
  | { kind: "approve" }
  | { kind: "merge"; pr_title: string; pr_body: string; override_branch_protection: boolean }
  | { kind: "discard"; typed_confirmation: string };

export type ProtectionSource =
  | "github"
  | "gitlab_cloud"
  | "gitlab_self_hosted"
  | "bitbucket"
  | "unknown";

export interface PullRequestLink {
  number: number;
  url: string;
  source: ProtectionSource;
}

export type DispositionOutcome =
  | { kind: "approved"; merged_into: string }
  | { kind: "merged"; pr: PullRequestLink }
  | { kind: "discarded" };

export interface BranchProtectionStatus {
  enabled: boolean;
  requiredReviewers: number;
  requiresAdminScope: boolean;
  source: ProtectionSource;
}

export type ValidationStatus = "untested" | "validating" | "valid" | "invalid" | "missing";

export interface ProviderConfigView {
  provider: ProviderId;
  displayName: string;
  validationStatus: ValidationStatus;
  lastTestedAt: DateTime9 | null;
  cliPath: string | null;
  modelDefault: string | null;
}

export type TimeRange = "last7_days" | "last30_days" | "last90_days" | "all_time";
export type CostExportKind = "per_task" | "provider_rollup";

export interface ProviderRollup {
  provider: ProviderId;
  runs: number;
  avgDurationMs: number | null;
  totalTokensIn: number;
  totalTokensOut: number;
  totalCostUsdCents: number | null;
  totalRetries: number;
  hasEstimatedRuns: boolean;
}

export interface DailyCost {
  dateLocal: string;
  provider: ProviderId;
  costUsdCents: number | null;
  runs: number;
}

export type CostOutcome = "merged" | "discarded" | "failed" | "cancelled";

export interface TaskCost {
  taskId: string;
  taskName: string;
  squadId: string;
  squadName: string;
  provider: ProviderId;
  model: string | null;
  durationMs: number;
  tokensIn: number | null;
  tokensOut: number | null;
  costUsdCents: number | null;
  outcome: CostOutcome;
  recordedAt: DateTime9;
}

export interface CostDashboard {
  byProvider: ProviderRollup[];
  seriesByDay: DailyCost[];
  perTask: TaskCost[];
  timeRange: TimeRange;
}

export type Severity = "low" | "medium" | "high";
export type ResourceIntent = "read" | "write" | "read_write" | "exclusive";

export type ConflictNode =
  | { kind: "task"; id: string; label: string }
  | { kind: "file"; id: string; label: string; severity: Severity };

export interface ConflictLink {
  source: string;
  target: string;
  intent: ResourceIntent;
  severity: Severity;
}

export interface ConflictGraph {
  nodes: ConflictNode[];
  links: ConflictLink[];
  lowConfidence: boolean;
}

export interface DiffLine {
  kind: "context" | "added" | "removed";
  content: string;
}

export interface DiffHunk {
  old_start: number;
  old_lines: number;
  new_start: number;
  new_lines: number;
  lines: DiffLine[];
}

export interface FileDiff {
  file_path: string;
  language: string;
  hunks: DiffHunk[];
  is_binary: boolean;
  is_large: boolean;
  byte_size: number;
}

export interface HookRunResult {
  recipeName: string;
  exitCode: number;
  stdoutTail: string;
  stderrTail: string;
  durationMs: number;
}

export interface UndoWindowEntry {
  id: string;
  taskId: string;
  filePath: string;
  undoWindowExpiresAt: number;
  createdAt: number;
}

export interface CommandCheckResult {
  allowed: boolean;
  reason: string | null;
}

export interface AgentInstallStatus {
  provider: ProviderId;
  installed: boolean;
  error: string | null;
}

export interface TaskTemplate {
  id: string;
  projectId: string;
  name: string;
  description: string | null;
  prompt: string;
  provider: ProviderId | null;
  hooksRecipeJson: string | null;
  createdAtMs: number;
  updatedAtMs: number;
}

/** Everything of a new template but its name. */
export interface TemplateFields {
  projectId: string;
  prompt: string;
  description?: string | null;
  provider?: ProviderId | null;
  hooksRecipeJson?: string | null;
}

export interface TemplateInstance {
  templateId: string;
  taskInput: {
    name: string;
    prompt: string;
    provider: ProviderId;
    hooksRecipeJson: string | null;
  };
}

export type StreamChunk =
  | { kind: "bytes"; seq: number; data: string }
  | { kind: "status"; status: TaskStatus; at: DateTime9 }
  | { kind: "truncated"; dropped: number };

export type McpHealth = "stopped" | "starting" | "running" | "degraded" | "failed";

export interface SyncStatus {
  state: "synced" | "syncing" | "offline" | "conflict";
  last_sync_ms: number | null;
  conflict_count: number;
  outbox_size: number;
}

export interface ApiKey {
  id: string;
  name: string;
  prefix: string;
  created_at: string;
  last_used_at: string | null;
  revoked_at: string | null;
  created_by_user_id: string;
}

export interface ApiKeyListResponse {
  rows: ApiKey[];
  next_cursor: string | null;
}

export interface ApiKeyCreateRequest {
  name: string;
}

export interface ApiKeyCreatedResponse {
  id: string;
  name: string;
  prefix: string;
  /** The full key; shown once and never kept. */
  key: string;
  created_at: string;
}

export interface ApiKeyRevokedResponse {
  id: string;
  revoked_at: string;
}
