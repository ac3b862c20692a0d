import { beforeEach, describe, expect, it, vi } from "vitest";
import { fake } from "../../test/fakeShell";
import { useProvidersStore } from "../../stores/providersStore";
import { gitHostInputError } from "./gitHostChecks";
import { installCommand, platformFromNavigator } from "./onboardingProviders";
import { i18n } from "../../i18n";
import { keyOutcomeNote, removeProviderKey, saveProviderKey } from "./providerKeyActions";

vi.mock("../../shell", async () => (await import("../../test/fakeShell")).shellModule);

beforeEach(() => {
  fake.reset();
  useProvidersStore.setState(useProvidersStore.getInitialState(), true);
});

describe("git host input checks", () => {
  const k = (name: string) => `apps.desktop.onboarding.${name}`;
  it.each([
    ["", "github", null, "", k("step3_pat_required")],
    ["1234567", "github", null, "", k("step3_pat_too_short")],
    ["12345678", "github", null, "", null],
    ["12345678", "gitlab", "cloud", "", null],
    ["12345678", "gitlab", "self_hosted", "http://git.corp.example", k("step3_invalid_url")],
    ["12345678", "gitlab", "self_hosted", "git.corp.example", k("step3_invalid_url")],
    ["12345678", "gitlab", "self_hosted", "https://git.corp.example", null],
    // The token check comes first, even with a bad address.
    ["short", "gitlab", "self_hosted", "ftp://x", k("step3_pat_too_short")],
  ] as const)("token %j on %s/%s at %j gives %s", (token, host, kind, url, expected) => {
    expect(gitHostInputError(token, host, kind, url)).toBe(expected);
  });
});

describe("install hints", () => {
  it("pick the platform's command and fall back to Linux", () => {
    expect(installCommand("claude_code", "linux")).toBe("npm install -g @anthropic-ai/claude-code");
    expect(installCommand("cursor_cli", "windows")).toBe("winget install cursor.cli");
    expect(installCommand("open_code", "linux")).toBe("curl -fsSL https://opencode.ai/install.sh | sh");
    expect(installCommand("ollama", "macos")).toBeNull();
  });

  it.each([
    ["MacIntel", "macos"],
    ["Win32", "windows"],
    ["Linux x86_64", "linux"],
    ["", "linux"],
    [undefined, "linux"],
  ] as const)("platform %j guesses %s", (platform, expected) => {
    expect(platformFromNavigator(platform)).toBe(expected);
  });
});

describe("saving a provider key", () => {
  it("stores, reloads, tests and reloads again, in that order", async () => {
    fake.answer("byok_set_key", {});
    fake.answer("byok_list_providers", []);
    fake.answer("byok_test_connection", { provider: "open_code", validationStatus: "valid" });
    await expect(saveProviderKey("open_code", "sk-1")).resolves.toEqual({ kind: "tested", status: "valid" });
    expect(fake.calls).toEqual([
      { cmd: "byok_set_key", args: { provider: "open_code", key: "sk-1" } },
      { cmd: "byok_list_providers", args: {} },
      { cmd: "byok_test_connection", args: { provider: "open_code" } },
      { cmd: "byok_list_providers", args: {} },
    ]);
  });

  it("reports a refused key's reason and still reloads once", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const refusal = { kind: "validation", message: "validation failed on `key`: API key cannot be empty", details: { field: "key", message: "API key cannot be empty" } };
    fake.fail("byok_set_key", refusal);
    fake.answer("byok_list_providers", []);
    await expect(saveProviderKey("aider", " ")).resolves.toEqual({ kind: "refused", error: refusal });
    expect(fake.commands()).toEqual(["byok_set_key", "byok_list_providers"]);
    expect(warn).toHaveBeenCalledWith("Step2Byok: byok_set_key/test failed", refusal);
  });

  it("reports a test that could not run with its reason, after reloading", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    fake.answer("byok_set_key", {});
    fake.answer("byok_list_providers", []);
    const down = { kind: "http", message: "http: OpenAI key check failed: Could not resolve host", details: null };
    fake.fail("byok_test_connection", down);
    await expect(saveProviderKey("cline", "sk-2")).resolves.toEqual({ kind: "test_failed", error: down });
    expect(fake.commands()).toEqual(["byok_set_key", "byok_list_providers", "byok_test_connection", "byok_list_providers"]);
  });

  it.each([
    [
      { kind: "refused", error: { kind: "validation", message: "validation failed on `key`: API key cannot be empty", details: { field: "key", message: "API key cannot be empty" } } },
      { text: "The key was not saved: Paste a key before saving.", tone: "error" },
    ],
    [{ kind: "refused", error: { kind: "keyring", message: "keyring: locked", details: null } }, { text: "The key was not saved: Zelk could not store the key in your system keyring. Try again.", tone: "error" }],
    [
      { kind: "test_failed", error: { kind: "http", message: "http: OpenAI key check failed: Could not resolve host", details: null } },
      { text: "Connection failed: Zelk can't reach the provider to check this key. Check your network connection and try again.", tone: "error" },
    ],
    [{ kind: "tested", status: "invalid" }, { text: "The provider refused this key. Check it and paste it again.", tone: "error" }],
    [
      { kind: "tested", status: "untested" },
      { text: "This key can't be checked before a first run, so it doesn't count as a valid key yet.", tone: "warning" },
    ],
    [{ kind: "tested", status: "valid" }, null],
    [{ kind: "tested", status: null }, null],
  ] as const)("words the outcome %j for its row", (outcome, note) => {
    expect(keyOutcomeNote(outcome, i18n.getFixedT("en"))).toEqual(note);
  });

  it("reloads after a remove, failed or not", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    fake.fail("byok_remove_key", "keyring locked");
    fake.answer("byok_list_providers", []);
    await removeProviderKey("codex_cli");
    expect(fake.commands()).toEqual(["byok_remove_key", "byok_list_providers"]);
    expect(warn).toHaveBeenCalledWith("Step2Byok: byok_remove_key failed", "keyring locked");
  });
});
