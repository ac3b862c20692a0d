import { describe, expect, it } from "vitest";
import { commandErrorText } from "./commandErrorText";

describe("commandErrorText", () => {
  const argumentError =
    "invalid args `range` for command `cost_rollup`: unknown variant `last31_days`, expected one of `last7_days`, `last30_days`, `last90_days`, `all_time`";

  it.each<[string, unknown, string]>([
    ["plain argument error text", argumentError, argumentError],
    ["empty text stays empty", "", ""],
    [
      "CommandError shows its full message, prefix included",
      {
        kind: "validation",
        message: "validation failed on `settings.onboarding_completed`: unknown setting key 'onboarding_completed' — only the canonical KV slots from migration 0006 are allowed",
        details: { field: "settings.onboarding_completed", message: "unknown setting key" },
      },
      "validation failed on `settings.onboarding_completed`: unknown setting key 'onboarding_completed' — only the canonical KV slots from migration 0006 are allowed",
    ],
    [
      "not_implemented CommandError",
      { kind: "not_implemented", message: "not implemented yet: task_set_column", details: null },
      "not implemented yet: task_set_column",
    ],
    ["cloud error", { code: "auth", message: "Not signed in" }, "Not signed in"],
    ["thrown Error", new Error("boom"), "boom"],
    ["null", null, "unknown error"],
    ["undefined", undefined, "unknown error"],
    ["number", 42, "unknown error"],
    ["object without message", { kind: "db" }, "unknown error"],
    ["non-text message", { message: { nested: true } }, "unknown error"],
    ["array", ["x"], "unknown error"],
  ])("%s", (_name, error, expected) => {
    expect(commandErrorText(error)).toBe(expected);
  });

  it("uses the caller's fallback for junk only", () => {
    expect(commandErrorText(undefined, "Registration failed")).toBe("Registration failed");
    expect(commandErrorText("text wins", "Registration failed")).toBe("text wins");
  });
});
