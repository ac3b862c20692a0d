// The first-run journey against the fake bridge: language, provider keys, git host and
// analytics consent, ending on the projects page.

import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import {
  browserSession,
  type Fixtures,
  footerFixtures,
  recordedCalls,
  setReplies,
  settingsFixture,
  shotIfAsked,
} from "./harness";

const PROVIDER_IDS = ["claude_code", "codex_cli", "cursor_cli", "aider", "cline", "open_code", "ollama"];
const providerList = (statuses: Record<string, string> = {}) =>
  PROVIDER_IDS.map((provider) => ({
    provider,
    displayName: provider,
    validationStatus: statuses[provider] ?? "missing",
    lastTestedAt: statuses[provider] ? [2026, 31, 9, 30, 0, 0, 0, 0, 0] : null,
    cliPath: null,
    modelDefault: null,
  }));
const refusal = (field: string, message: string) => ({
  kind: "validation",
  message: `validation failed on \`${field}\`: ${message}`,
  details: { field, message },
});
// The skip button is named by its warning.
const SKIP_KEYS_NAME = "You can add keys later in Settings, but Squads can't run without at least one.";
// The settings command's own refusal, word for word: it names a migration.
const notStored = (key: string) =>
  refusal(`settings.${key}`, `unknown setting key '${key}' — only the canonical KV slots from migration 0006 are allowed`);
const GIT_PROVIDER_REFUSED = notStored("git_provider");

const firstStart = (): Fixtures => ({
  settings_get: settingsFixture({ theme: '"light"', lang: '"en"', onboarding_completed: null }),
  settings_set: [
    { when: { key: "lang" }, ok: null },
    { when: { key: "git_provider" }, err: GIT_PROVIDER_REFUSED },
    // Slow, so a second press on finish arrives while the first finish still runs.
    { when: { key: "onboarding_completed" }, err: notStored("onboarding_completed"), delayMs: 300 },
  ],
  project_list: [{ ok: [] }],
  byok_list_providers: [{ ok: providerList() }],
  agent_check_all_installed: [
    {
      ok: PROVIDER_IDS.map((provider) => ({
        provider,
        installed: provider !== "claude_code" && provider !== "open_code",
        error: null,
      })),
    },
  ],
  byok_set_key: [
    { when: { provider: "aider" }, err: refusal("key", "API key exceeds 1024 byte maximum (got 2000 bytes)") },
    { when: { provider: "claude_code" }, ok: {}, delayMs: 300 },
    { ok: {} },
  ],
  byok_test_connection: [
    { when: { provider: "codex_cli" }, err: { kind: "http", message: "http: OpenAI key check failed: Could not resolve host: api.openai.com", details: null } },
    { when: { provider: "cline" }, ok: { provider: "cline", validationStatus: "invalid" } },
    { ok: {} },
  ],
  telemetry_set_opt_in: [{ ok: null }],
  telemetry_capture: [{ ok: null }],
  ...footerFixtures({ state: "offline", last_sync_ms: null, conflict_count: 0, outbox_size: 0 }),
});

const session = browserSession();
let page: Page;

async function open(fx: Fixtures) {
  page = await session.open(fx, { viewport: { width: 1280, height: 900 }, timeout: 8_000, replyChanges: true });
}

const shot = (name: string) => shotIfAsked(page, name, { fullPage: true });

const callsOf = async (cmd: string) => (await recordedCalls(page)).filter((c) => c.cmd === cmd);
const progress = () => page.getByRole("progressbar");
const fill = () => page.getByTestId("onboarding-progress-fill").evaluate((el) => (el as HTMLElement).style.width);
const keyRow = (name: string) => page.getByRole("form", { name: `${name} API key` });

describe("first start", () => {
  it("walks language, keys, git host and consent to the projects page", async () => {
    await open(firstStart());
    await page.getByRole("region", { name: "Onboarding wizard" }).waitFor();
    const wizard = page.getByTestId("onboarding");
    expect(page.url()).toMatch(/#\/onboarding$/);

    // Step 1: the choice applies and is stored before Continue.
    expect(await progress().getAttribute("aria-valuenow")).toBe("1");
    expect(await progress().getAttribute("aria-label")).toBe("Step 1 of 4");
    expect(await fill()).toBe("0%");
    await shot("onboarding-1-language");
    await page.getByRole("radio", { name: "Português (Brasil)" }).check();
    await expect.poll(() => page.evaluate(() => document.documentElement.lang)).toBe("pt-BR");
    expect(await wizard.textContent()).not.toContain("Welcome to Zelk");
    await page.getByRole("radio", { name: "English" }).check();
    await expect.poll(() => wizard.textContent()).toContain("Welcome to Zelk");
    expect((await callsOf("settings_set")).map((c) => c.args)).toEqual([
      { key: "lang", value: '"pt-br"' },
      { key: "lang", value: '"en"' },
    ]);
    await page.getByRole("button", { name: "Continue" }).click();

    // Step 2: six rows, the missing tools with their Linux commands, no valid key yet.
    await page.getByText("Connect your AI providers").waitFor();
    // Each new step starts with the focus on its heading.
    const focusedHeading = () =>
      page.evaluate(() => (document.activeElement?.tagName === "H1" ? document.activeElement.textContent : null));
    await expect.poll(focusedHeading).toBe("Connect your AI providers");
    expect(await fill()).toBe("25%");
    expect(await page.getByRole("form", { name: / API key$/ }).count()).toBe(6);
    const notice = page.getByTestId("missing-clis");
    await expect.poll(() => notice.textContent()).toContain("2 agent CLIs are missing");
    expect(await notice.locator("code").allTextContents()).toEqual([
      "npm install -g @anthropic-ai/claude-code",
      "curl -fsSL https://opencode.ai/install.sh | sh",
    ]);
    expect(await keyRow("Claude Code").textContent()).toContain("CLI missing");
    expect(await keyRow("Aider").textContent()).toContain("CLI installed");
    const saveAndContinue = page.getByRole("button", { name: "Save and continue" });
    expect(await saveAndContinue.isDisabled()).toBe(true);
    expect(await page.getByText("At least one valid key required to continue.").isVisible()).toBe(true);
    // No status badge and no remove button for a provider without a key.
    expect(await keyRow("Claude Code").getByRole("button", { name: "Remove" }).count()).toBe(0);
    await shot("onboarding-2-keys");

    // A refused key shows its reason in its row, and the secret still leaves the field.
    const aider = keyRow("Aider");
    await aider.locator("input").first().fill("x".repeat(40));
    await aider.getByRole("button", { name: "Save and test" }).click();
    await expect.poll(() => aider.getByRole("alert").textContent()).toBe(
      "The key was not saved: This key is longer than any provider's keys. Check what you pasted.",
    );
    expect(await aider.locator("input").first().inputValue()).toBe("");

    // A check that cannot reach its provider, or a key the provider refuses, says so in its row.
    for (const [name, note] of [
      ["Codex CLI", "Connection failed: Zelk can't reach the provider to check this key. Check your network connection and try again."],
      ["Cline", "The provider refused this key. Check it and paste it again."],
    ] as const) {
      const row = keyRow(name);
      await row.locator("input").first().fill("sk-test-key-0001");
      await row.getByRole("button", { name: "Save and test" }).click();
      await expect.poll(() => row.getByRole("alert").textContent()).toBe(note);
    }
    await shot("onboarding-2-key-notes");

    // A stored and tested key turns its row valid and allows Continue.
    await setReplies(page, "byok_list_providers", [{ ok: providerList({ claude_code: "valid" }) }]);
    const before = (await recordedCalls(page)).length;
    const claude = keyRow("Claude Code");
    await claude.locator("input").first().fill("sk-ant-test-key");
    await claude.getByRole("button", { name: "Save and test" }).dblclick();
    await expect.poll(() => claude.getByTestId("key-status").textContent()).toBe("Validated");
    expect(await claude.locator("input").first().inputValue()).toBe("");
    expect(await claude.textContent()).toContain("Last tested");
    const sequence = (await recordedCalls(page)).slice(before).map((c) => [c.cmd, c.args]);
    expect(sequence).toEqual([
      ["byok_set_key", { provider: "claude_code", key: "sk-ant-test-key" }],
      ["byok_list_providers", {}],
      ["byok_test_connection", { provider: "claude_code" }],
      ["byok_list_providers", {}],
    ]);
    expect(await page.getByText("At least one valid key required to continue.").count()).toBe(0);
    await saveAndContinue.click();

    // Step 3: a refused save shows the refusal, not the "recorded" note, and keeps the token.
    await page.getByText("Connect a git host").waitFor();
    await expect.poll(focusedHeading).toBe("Connect a git host");
    expect(await fill()).toBe("50%");
    await page.getByRole("radio", { name: "GitHub" }).check();
    const token = page.getByLabel("GitHub personal access token");
    await token.fill("1234567");
    await page.getByRole("button", { name: "Authorize GitHub" }).click();
    await expect.poll(() => page.getByRole("alert").textContent()).toBe(
      "Token looks too short — pasting a partial value?",
    );
    await token.fill("ghp_12345678");
    await page.getByRole("button", { name: "Authorize GitHub" }).click();
    // Our own words, not the settings command's (a migration, a key name).
    await expect.poll(() => page.getByRole("alert").textContent()).toBe(
      "This version of Zelk can't keep a git host yet, so nothing was saved. Skip this step for now: registering repositories works without it.",
    );
    expect(await page.getByTestId("onboarding").textContent()).not.toMatch(/migration|git_provider|settings\./);
    expect(await page.getByRole("status").count()).toBe(0);
    expect(await page.getByRole("button", { name: "Next" }).count()).toBe(0);
    expect(await token.inputValue()).toBe("ghp_12345678");
    await shot("onboarding-3-git-host-refused");

    // Once the host is accepted the note and Next appear, and the token is gone.
    await setReplies(page, "settings_set", [
      { when: { key: "onboarding_completed" }, err: notStored("onboarding_completed"), delayMs: 300 },
      { ok: null },
    ]);
    await page.getByRole("button", { name: "Authorize GitHub" }).click();
    await page.getByRole("button", { name: "Next" }).waitFor();
    expect(await page.getByRole("status").textContent()).toBe(
      "We've recorded your git host. This version does not store the token, so it was not kept.",
    );
    expect(await page.getByRole("alert").count()).toBe(0);
    expect(await token.inputValue()).toBe("");
    const hostWrites = (await callsOf("settings_set")).filter((c) => c.args.key === "git_provider");
    expect(hostWrites.map((c) => c.args.value)).toEqual(['"github"', '"github"']);
    await page.getByRole("button", { name: "Next" }).click();

    // Step 4: consent, then the finish lands on the projects page.
    await page.getByText("Help us improve Zelk").waitFor();
    await expect.poll(focusedHeading).toBe("Help us improve Zelk");
    expect(await fill()).toBe("75%");
    expect(await page.getByText("Step 4 of 4").count()).toBe(1);
    await shot("onboarding-4-telemetry");
    // However fast it is pressed, the finish runs once.
    await page.getByRole("button", { name: "Enable telemetry" }).dblclick();
    // The list's own empty state, in the frame's content: the sidebar says "No projects yet" too.
    await page.getByTestId("app-content").getByText("No projects yet").waitFor();
    expect(page.url()).toMatch(/#\/projects$/);
    expect((await callsOf("telemetry_set_opt_in")).map((c) => c.args)).toEqual([{ optedIn: true }]);
    expect((await callsOf("settings_set")).filter((c) => c.args.key === "onboarding_completed")).toHaveLength(1);
    expect((await callsOf("settings_set")).at(-1)?.args).toEqual({ key: "onboarding_completed", value: "true" });
    const capture = (await callsOf("telemetry_capture")).map((c) => c.args);
    expect(capture).toHaveLength(1);
    expect(capture[0]!.event).toBe("install_completed");
    const props = JSON.parse(capture[0]!.properties as string) as Record<string, unknown>;
    expect(Object.keys(props)).toEqual(["time_to_value_ms"]);
    expect(props.time_to_value_ms).toBeGreaterThan(0);
    await shot("projects-empty");
  });

  it("self-hosted GitLab asks for an https address; switching host clears it", async () => {
    await open(firstStart());
    await page.getByRole("region", { name: "Onboarding wizard" }).waitFor();
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByRole("button", { name: SKIP_KEYS_NAME }).click();
    await page.getByRole("radio", { name: "GitLab" }).check();
    expect(await page.locator('input[name="gitlab_kind"][value="cloud"]').isChecked()).toBe(true);
    await page.locator('input[name="gitlab_kind"][value="self_hosted"]').check();
    const url = page.getByLabel("Self-hosted GitLab base URL");
    await url.fill("http://git.corp.example");
    await page.getByLabel("GitLab personal access token").fill("glpat-12345678");
    await page.getByRole("button", { name: "Authorize GitLab" }).click();
    await expect.poll(() => page.getByRole("alert").textContent()).toBe("Enter a valid https:// URL.");
    expect(await callsOf("settings_set")).toEqual([]);

    await page.getByRole("radio", { name: "GitHub" }).check();
    expect(await page.getByRole("alert").count()).toBe(0);
    await page.getByRole("radio", { name: "GitLab" }).check();
    expect(await page.locator('input[name="gitlab_kind"][value="cloud"]').isChecked()).toBe(true);
    expect(await page.getByLabel("Self-hosted GitLab base URL").count()).toBe(0);
    await page.getByRole("button", { name: "Skip — I'll connect later" }).click();
    await page.getByText("Help us improve Zelk").waitFor();
  });
});
