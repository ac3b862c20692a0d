import { describe, expect, it } from "vitest";
import { en } from "./dictionaries/en";
import { ptBR } from "./dictionaries/ptBR";
import { flattenDictionary } from "./flatten";

const enFlat = flattenDictionary(en);
const ptFlat = flattenDictionary(ptBR);
const ptText = new Map(ptFlat);

const placeholders = (text: string) => [...text.matchAll(/\{\{([^}]*)\}\}/g)].map((m) => m[1]).sort();

const PLURAL_SETS: [string, boolean][] = [
  ["apps.desktop.footer.telemetry_queue", true],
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
  it("hold the same 554 keys in the same order in both languages", () => {
    expect(enFlat).toHaveLength(554);
    expect(ptFlat.map(([k]) => k)).toEqual(enFlat.map(([k]) => k));
  });

  it("have the six root groups in order, with their sizes", () => {
    const sizes = Object.entries(en).map(([group, tree]) => [group, flattenDictionary(tree).length]);
    expect(sizes).toEqual([
      ["app", 2],
      ["apps", 525],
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
