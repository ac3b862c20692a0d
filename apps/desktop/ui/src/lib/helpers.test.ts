import { describe, expect, it } from "vitest";
import type { DateTime9 } from "../types/records";
import { dateTimeToMs } from "./dateTimeToMs";
import { providerDisplayName } from "./providerDisplayName";

describe("dateTimeToMs", () => {
  it.each<[string, DateTime9, number]>([
    ["31 January 2026, midnight UTC", [2026, 31, 0, 0, 0, 0, 0, 0, 0], 1_769_817_600_000],
    ["1 January 2026 01:00 at +1 hour", [2026, 1, 1, 0, 0, 0, 1, 0, 0], 1_767_225_600_000],
    ["last day of a leap year, sub-millisecond dropped", [2024, 366, 12, 30, 15, 999_999_999, 0, 0, 0], 1_735_648_215_999],
    ["the stored value -1", [1969, 365, 23, 59, 59, 999_000_000, 0, 0, 0], -1],
    ["negative offset with minutes", [2026, 31, 0, 0, 0, 0, -5, -30, 0], 1_769_817_600_000 + 5.5 * 3_600_000],
    ["a year below 100 is not read as 19xx", [50, 1, 0, 0, 0, 0, 0, 0, 0], -60_589_296_000_000],
  ])("%s", (_name, dt, ms) => {
    expect(dateTimeToMs(dt)).toBe(ms);
  });
});

describe("providerDisplayName", () => {
  it.each([
    ["claude_code", "Claude Code"],
    ["codex_cli", "Codex CLI"],
    ["cursor_cli", "Cursor CLI"],
    ["aider", "Aider"],
    ["cline", "Cline"],
    ["open_code", "OpenCode"],
    ["ollama", "Ollama"],
    ["llama", "llama"],
    ["toString", "toString"],
    ["", ""],
  ])("%s → %s", (id, name) => {
    expect(providerDisplayName(id)).toBe(name);
  });
});
