import { describe, expect, it } from "vitest";
import { apiKeysPageUrl, keyBoxLabel, panelLocale, revokePhrase, validateApiKeyName } from "./apiKeys/apiKeyRules";
import { checkRecipeText, SHAPE_REASON } from "./projectTabs/hookRecipes";
import { hasStoredKey, NOT_EDITING, startEditing } from "./providers/keyEditing";

describe("provider key editing", () => {
  it("drops a key typed for another provider, keeps it for the same row", () => {
    const typed = { provider: "claude_code" as const, keyText: "sk-ant-secret" };
    expect(startEditing(typed, "codex_cli")).toEqual({ provider: "codex_cli", keyText: "" });
    expect(startEditing(typed, "claude_code")).toBe(typed);
    expect(startEditing(NOT_EDITING, "aider")).toEqual({ provider: "aider", keyText: "" });
  });

  it.each([
    ["missing", false],
    ["untested", true],
    ["validating", true],
    ["valid", true],
    ["invalid", true],
  ] as const)("a %s row has a stored key: %s", (status, stored) => {
    expect(hasStoredKey(status)).toBe(stored);
  });
});

describe("hook recipe text", () => {
  it.each([
    ["", true],
    ["  \n", true],
    ["[]", true],
    ['[{"label":"Lint","command":"pnpm lint","extra":1}]', true],
    ['[{"label":"Lint"}]', SHAPE_REASON],
    ['{"label":"Lint","command":"x"}', SHAPE_REASON],
    ['[["label","command"]]', SHAPE_REASON],
    ['[{"label":1,"command":"x"}]', SHAPE_REASON],
  ])("%j", (text, expected) => {
    const check = checkRecipeText(text);
    if (expected === true) expect(check).toEqual({ valid: true });
    else expect(check).toEqual({ valid: false, reason: expected });
  });

  it("gives the parser's message for broken JSON", () => {
    const check = checkRecipeText("{");
    expect(check.valid).toBe(false);
    expect(!check.valid && check.reason).toMatch(/JSON/);
  });
});

describe("API key rules", () => {
  it.each([
    ["  CI  ", { ok: true, name: "CI" }],
    ["   ", { ok: false, reason: "empty" }],
    ["x".repeat(100), { ok: true, name: "x".repeat(100) }],
    ["x".repeat(101), { ok: false, reason: "too_long" }],
    ["é".repeat(100), { ok: true, name: "é".repeat(100) }],
  ])("validateApiKeyName(%j)", (text, expected) => {
    expect(validateApiKeyName(text)).toEqual(expected);
  });

  it("picks the language for the verb and the address", () => {
    expect([panelLocale("pt-BR"), panelLocale("pt"), panelLocale("en"), panelLocale(undefined)]).toEqual([
      "pt-BR",
      "en",
      "en",
      "en",
    ]);
    expect(revokePhrase("pt-BR", "CI")).toBe("REVOGAR CI");
    expect(revokePhrase("en", "CI")).toBe("REVOKE CI");
    expect(apiKeysPageUrl("pt-BR")).toMatch(/^https:\/\/[^/]+\/pt-BR\/account\/api-keys$/);
  });

  it("names the key box by its first 16 characters", () => {
    expect(keyBoxLabel("zk_live_0123456789abcdef")).toBe("zk_live_01234567…");
    expect(keyBoxLabel("short")).toBe("short…");
  });
});
