import { describe, expect, it } from "vitest";
import { en } from "./dictionaries/en";
import { ptBR } from "./dictionaries/ptBR";
import { flattenDictionary } from "./flatten";

const enFlat = flattenDictionary(en);
const ptFlat = flattenDictionary(ptBR);
const ptText = new Map(ptFlat);

const placeholders = (text: string) => [...text.matchAll(/\{\{([^}]*)\}\}/g)].map((m) => m[1]).sort();

// Texts added to the 532 keys of the first dictionaries, and single texts since split into
// plural sets; the base count stays checked so that no key goes missing unnoticed.
const ADDED_KEYS = [
  "apps.desktop.error_boundary.not_found_title",
  "apps.desktop.error_boundary.not_found_body",
  "apps.desktop.error_boundary.route_error_title",
  "apps.desktop.error_boundary.route_error_hint",
  "apps.desktop.kanban.squad_status_pending",
  "apps.desktop.kanban.squad_status_launching",
  "apps.desktop.kanban.squad_status_running",
  "apps.desktop.kanban.squad_status_awaiting_review",
  "apps.desktop.kanban.squad_status_completed",
  "apps.desktop.kanban.squad_status_failed",
  "apps.desktop.kanban.squad_status_cancelled",
  "apps.desktop.kanban.dnd_instructions",
  "apps.desktop.kanban.dnd_picked_up",
  "apps.desktop.kanban.dnd_over_column",
  "apps.desktop.kanban.dnd_over_nothing",
  "apps.desktop.kanban.dnd_dropped_column",
  "apps.desktop.kanban.dnd_dropped_nothing",
  "apps.desktop.kanban.dnd_cancelled",
  "apps.desktop.cost.empty_state_hint",
  "apps.desktop.cost.estimated_runs_caption_one",
  "apps.desktop.cost.estimated_runs_caption_other",
  "apps.desktop.cost.estimated_runs_caption_agent_one",
  "apps.desktop.cost.estimated_runs_caption_agent_other",
  "apps.desktop.cost.page_title_project",
  "apps.desktop.settings.byok_status_untested",
  "apps.desktop.settings.byok_test_unreachable",
  "apps.desktop.settings.byok_test_timed_out",
  "apps.desktop.settings.byok_test_refused",
  "apps.desktop.settings.byok_test_failed",
  "apps.desktop.settings.byok_test_not_checkable",
  "apps.desktop.settings.byok_key_empty",
  "apps.desktop.settings.byok_key_too_long",
  "apps.desktop.settings.byok_save_failed",
  "apps.desktop.settings.byok_remove_failed",
  "apps.desktop.settings.telemetry_queue_caption_zero",
  "apps.desktop.settings.telemetry_queue_caption_one",
  "apps.desktop.settings.telemetry_queue_caption_other",
  "apps.desktop.api_keys.load_error_not_signed_in",
  "apps.desktop.toast.area_aria",
  "apps.desktop.onboarding.step2_key_not_saved",
  "apps.desktop.onboarding.step2_key_rejected",
  "apps.desktop.onboarding.step2_key_not_checkable",
  "apps.desktop.onboarding.step3_host_not_stored",
  "apps.desktop.onboarding.step3_save_failed",
  "apps.desktop.project_list.register_error_path_not_found",
  "apps.desktop.project_list.register_error_not_a_repository",
  "apps.desktop.project_list.register_error_already_registered",
  "apps.desktop.project_list.register_error_outside_home",
  "apps.desktop.project_list.register_error_dotdot",
  "apps.desktop.project_list.remove_failed",
  "apps.desktop.common.busy_try_again",
  "apps.desktop.kanban.new_squad_title",
  "apps.desktop.kanban.new_squad_body",
  "apps.desktop.kanban.squad_not_found_title",
  "apps.desktop.kanban.squad_not_found_body",
  "apps.desktop.kanban.squad_load_failed_title",
  "apps.desktop.kanban.squad_load_failed_body",
  "apps.desktop.kanban.squad_load_failed",
  "apps.desktop.task_controls.cancel_not_running",
  "apps.desktop.task_controls.cancel_failed",
  "apps.desktop.task_controls.pause_failed",
  "apps.desktop.task_controls.resume_failed",
  "apps.desktop.kanban.card_role",
  "apps.desktop.kanban.task_status_pending",
  "apps.desktop.kanban.task_status_running",
  "apps.desktop.kanban.task_status_awaiting_review",
  "apps.desktop.kanban.task_status_approved",
  "apps.desktop.kanban.task_status_discarded",
  "apps.desktop.kanban.task_status_merged",
  "apps.desktop.kanban.task_status_failed",
  "apps.desktop.kanban.task_status_cancelled",
  "apps.desktop.kanban.move_not_supported",
  "apps.desktop.api_keys.create_needs_sign_in",
  "apps.desktop.app.command_palette.search_label",
  "apps.desktop.settings.byok_key_aria_label",
  "apps.desktop.settings.hooks_editor_label",
  "apps.desktop.settings.hooks_not_stored",
  "apps.desktop.cost.tokens_in_one",
  "apps.desktop.cost.tokens_in_other",
  "apps.desktop.cost.tokens_out_one",
  "apps.desktop.cost.tokens_out_other",
  "apps.desktop.api_keys.error_create_not_signed_in",
  "apps.desktop.api_keys.error_revoke_not_signed_in",
];
const SPLIT_KEYS = [
  "apps.desktop.cost.estimated_runs_caption",
  "apps.desktop.settings.telemetry_queue_caption",
  "apps.desktop.cost.tokens_summary",
];
const APPS_ADDED = ADDED_KEYS.filter((k) => k.startsWith("apps.")).length - SPLIT_KEYS.length;

// Portuguese texts that are rightly the English ones: names, codes, commands, samples and
// words Portuguese uses as they are.
const SAME_IN_PORTUGUESE = new Set([
  "app.title",
  "apps.desktop.app.title",
  "apps.desktop.app.version_label",
  "apps.desktop.onboarding.step2_provider_claude_code",
  "apps.desktop.onboarding.step2_provider_codex_cli",
  "apps.desktop.onboarding.step2_provider_cursor_cli",
  "apps.desktop.onboarding.step2_provider_aider",
  "apps.desktop.onboarding.step2_provider_cline",
  "apps.desktop.onboarding.step2_provider_opencode",
  "apps.desktop.onboarding.step3_pat_placeholder_gitlab",
  "apps.desktop.onboarding.step3_pat_placeholder_bitbucket",
  "apps.desktop.onboarding.step3_gitlab_host_placeholder",
  "apps.desktop.project_list.overview_page_title",
  "apps.desktop.squad_create.task_prompt_label",
  "apps.desktop.kanban.squad_status_label",
  "apps.desktop.settings.quick_mode_deny_reset_hard",
  "apps.desktop.settings.quick_mode_deny_sudo",
  "apps.desktop.settings.quick_mode_deploy_vercel",
  "apps.desktop.settings.quick_mode_deploy_cf_pages",
  "apps.desktop.settings.quick_mode_deploy_flyio",
  "apps.desktop.settings.language_en",
  "apps.desktop.settings.language_pt_br",
  "apps.desktop.settings.tab_hooks",
  "apps.desktop.settings.hooks_recipe_placeholder",
  "apps.desktop.mcp_status.healthy",
  "apps.desktop.sync_status._canonical_keys",
  "apps.desktop.common.ok",
  "apps.desktop.footer.branch_separator",
  "air_gapped.badge_label",
  "ollama.row_label",
]);

const PLURAL_SETS: [string, boolean][] = [
  ["apps.desktop.footer.telemetry_queue", true],
  ["apps.desktop.settings.telemetry_queue_caption", true],
  ["apps.desktop.cost.estimated_runs_caption", false],
  ["apps.desktop.cost.tokens_in", false],
  ["apps.desktop.cost.tokens_out", false],
  ["apps.desktop.kanban.column_count", true],
  ["apps.desktop.sync_status.tooltip_conflict_count", true],
  ["apps.desktop.diff.expand_context", false],
  ["apps.desktop.disposition.branch_protection_warning", false],
  ["apps.desktop.disposition.discard_modal_body", false],
  ["apps.desktop.kanban.card_files_changed", false],
  ["apps.desktop.mcp_status.detail_tools", false],
  ["apps.desktop.onboarding.step2_missing_clis_title", false],
  ["apps.desktop.squad_create.conflict_some", false],
  ["apps.desktop.squad_create.tasks_section", false],
  ["apps.desktop.toast.pr_opened", false],
];

describe("dictionaries", () => {
  it("hold the same keys in the same order in both languages: the first 532 and the added ones", () => {
    expect(enFlat).toHaveLength(532 + ADDED_KEYS.length - SPLIT_KEYS.length);
    expect(ptFlat.map(([k]) => k)).toEqual(enFlat.map(([k]) => k));
    const keys = new Set(enFlat.map(([k]) => k));
    expect(ADDED_KEYS.filter((k) => !keys.has(k))).toEqual([]);
    expect(SPLIT_KEYS.filter((k) => keys.has(k))).toEqual([]);
  });

  it("leave no English in Portuguese: a text equal to its English one is a name or a code", () => {
    const same = enFlat.filter(([k, text]) => ptText.get(k) === text).map(([k]) => k);
    expect(same.filter((k) => !SAME_IN_PORTUGUESE.has(k))).toEqual([]);
    // The allow list holds only keys that exist and still read the same.
    expect([...SAME_IN_PORTUGUESE].filter((k) => !same.includes(k))).toEqual([]);
  });

  it("call a squad Esquadrão in every Portuguese text", () => {
    expect(ptFlat.filter(([, text]) => /\bsquads?\b/i.test(text)).map(([k]) => k)).toEqual([]);
  });

  it("have the six root groups in order, with their sizes", () => {
    const sizes = Object.entries(en).map(([group, tree]) => [group, flattenDictionary(tree).length]);
    expect(sizes).toEqual([
      ["app", 2],
      ["apps", 503 + APPS_ADDED],
      ["cookies", 2],
      ["legal", 2],
      ["air_gapped", 13],
      ["ollama", 10],
    ]);
    expect(Object.keys(en.apps)).toEqual(["desktop"]);
    expect(Object.keys(en.apps.desktop)).toHaveLength(20);
  });

  it("carry the same placeholders per key in both languages, and no empty text", () => {
    const mismatched = enFlat.filter(([k, text]) => placeholders(text).join() !== placeholders(ptText.get(k)!).join());
    expect(mismatched.map(([k]) => k)).toEqual([]);
    expect([...enFlat, ...ptFlat].filter(([, text]) => text.trim() === "")).toEqual([]);
  });

  it.each(PLURAL_SETS)("has the plural set %s (own zero text: %s)", (base, withZero) => {
    const keys = new Set(enFlat.map(([k]) => k));
    const variants = [...(withZero ? ["zero"] : []), "one", "other"].map((v) => `${base}_${v}`);
    for (const key of variants) expect(keys.has(key), key).toBe(true);
    expect(keys.has(`${base}_zero`)).toBe(withZero);
  });

  it("show no internal release planning, and the air-gapped list names no vendor or server path", () => {
    const planning = [...enFlat, ...ptFlat].filter(([, text]) => /\b(Plan|Phase|Fase) ?\d/i.test(text));
    expect(planning).toEqual([]);
    const airGapped = [...flattenDictionary(en.air_gapped), ...flattenDictionary(ptBR.air_gapped)];
    expect(airGapped.filter(([, text]) => /clerk|tauri|ollama|apps\/api|\b503\b/i.test(text))).toEqual([]);
  });
});
