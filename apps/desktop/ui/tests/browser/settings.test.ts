// The settings page against the fake bridge: each tab's main path and its failure toasts.

import type { Locator, Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import {
  browserSession,
  type Fixtures,
  projectRecord,
  recordedCalls,
  type Reply,
  setReplies,
  settingsFixture,
  shotIfAsked,
} from "./harness";
import { settingsEn } from "../../src/i18n/dictionaries/areas/en/settings";
import { settingsPtBR } from "../../src/i18n/dictionaries/areas/ptBR/settings";

const PROJECT_ID = "01JH5Z4W6Q2V8N3K7R9T0M1B2C";
const PROJECT = projectRecord({ id: PROJECT_ID });
const PROVIDER_IDS = ["claude_code", "codex_cli", "cursor_cli", "aider", "cline", "open_code", "ollama"];
const providerList = (statuses: Record<string, string> = {}) =>
  PROVIDER_IDS.map((provider) => ({
    provider,
    displayName: provider,
    validationStatus: statuses[provider] ?? "missing",
    lastTestedAt: null,
    cliPath: null,
    modelDefault: null,
  }));
const dbError = (message: string) => ({ kind: "db", message, details: null });

const base = (overrides: Fixtures = {}): Fixtures => ({
  settings_get: settingsFixture({ theme: '"light"', lang: '"en"', onboarding_completed: null }),
  settings_set: [{ ok: null }],
  project_list: [{ ok: [PROJECT] }],
  byok_list_providers: [{ ok: providerList() }],
  ...overrides,
});

const session = browserSession();
let page: Page;
let consoleLines: string[];

/** One answer for `cmd` from now on. */
const reply = (cmd: string, value: Reply) => setReplies(page, cmd, [value]);

async function open(fx: Fixtures) {
  consoleLines = [];
  page = await session.open(fx, {
    viewport: { width: 1100, height: 800 },
    permissions: ["clipboard-read", "clipboard-write"],
    replyChanges: true,
    at: "#/settings",
    prepare: (p) => {
      p.on("console", (m) => consoleLines.push(`${m.type()}: ${m.text()}`));
      p.on("pageerror", (e) => consoleLines.push(`pageerror: ${e}`));
    },
  });
  await page.getByTestId("settings-page").waitFor();
}

const tab = (name: string) => page.getByRole("tab", { name, exact: true });
const toastText = (text: string) => page.locator("[data-sonner-toast]").filter({ hasText: text });
const callsOf = async (cmd: string) => (await recordedCalls(page)).filter((c) => c.cmd === cmd);
const row = (provider: string) => page.locator(`[data-testid=provider-row][data-provider=${provider}]`);

describe("settings page", () => {
  it("opens on Providers; each tab owns its fixed ids and reloads on every visit", async () => {
    await open(base({ template_list: [{ ok: [] }], api_keys_list: [{ ok: { rows: [], next_cursor: null } }] }));
    const ids = await page
      .getByRole("tab")
      .evaluateAll((tabs) => tabs.map((t) => [t.id, t.getAttribute("aria-controls"), t.getAttribute("aria-selected")]));
    expect(ids).toEqual(
      ["byok", "quick_mode", "appearance", "language", "telemetry", "hooks", "templates", "api_keys"].map((id, i) => [
        `settings-tab-${id}`,
        `settings-panel-${id}`,
        i === 0 ? "true" : "false",
      ]),
    );
    expect(await page.getByRole("tabpanel").getAttribute("id")).toBe("settings-panel-byok");
    await expect.poll(() => callsOf("byok_list_providers").then((c) => c.length)).toBe(1);

    await tab("Templates").click();
    expect(await page.getByRole("tabpanel").getAttribute("aria-labelledby")).toBe("settings-tab-templates");
    await tab("Providers").click();
    await expect.poll(() => callsOf("byok_list_providers").then((c) => c.length)).toBe(2);
    expect(consoleLines.filter((l) => l.startsWith("pageerror") || l.startsWith("error"))).toEqual([]);
  });

  it("moves along the tab strip with the arrow keys, Home and End, one tab stop for the strip", async () => {
    await open(base({ api_keys_list: [{ ok: { rows: [], next_cursor: null } }] }));
    const selected = () => page.locator("[role=tab][aria-selected=true]").getAttribute("id");
    const focused = () => page.evaluate(() => document.activeElement?.id);
    expect(await page.locator("[role=tab][tabindex='0']").count()).toBe(1);
    await tab("Providers").focus();
    for (const [key, id] of [
      ["ArrowRight", "settings-tab-quick_mode"],
      ["ArrowLeft", "settings-tab-byok"],
      ["ArrowLeft", "settings-tab-api_keys"],
      ["Home", "settings-tab-byok"],
      ["End", "settings-tab-api_keys"],
      ["ArrowRight", "settings-tab-byok"],
    ] as const) {
      await page.keyboard.press(key);
      await expect.poll(selected).toBe(id);
      expect(await focused()).toBe(id);
    }
    expect(await page.getByRole("tabpanel").getAttribute("id")).toBe("settings-panel-byok");
  });
});

describe("providers tab", () => {
  it("drops a key typed for one provider when another row is edited, and saves under the right one", async () => {
    // Slow, so a second press on OK arrives while the first save runs.
    await open(base({ byok_set_key: [{ ok: providerList({ codex_cli: "validating" })[1], delayMs: 300 }] }));
    await expect.poll(() => page.getByTestId("providers-empty").isVisible()).toBe(true);
    expect(await page.getByTestId("provider-status").allTextContents()).toEqual(Array(7).fill("Missing"));
    // Rows are titled as the board names agents, never by wire id.
    expect(await page.getByTestId("provider-name").allTextContents()).toEqual([
      "Claude Code", "Codex CLI", "Cursor CLI", "Aider", "Cline", "OpenCode", "Ollama",
    ]);

    await row("claude_code").getByRole("button", { name: "Add a provider key" }).click();
    await page.getByTestId("provider-key-input").fill("sk-ant-meant-for-claude");
    await row("codex_cli").getByRole("button", { name: "Add a provider key" }).click();
    const field = row("codex_cli").getByTestId("provider-key-input");
    expect(await field.inputValue()).toBe("");
    expect(await row("claude_code").getByTestId("provider-key-input").count()).toBe(0);

    expect(await field.getAttribute("aria-label")).toBe("Codex CLI API key");
    await field.fill("sk-proj-for-codex");
    await reply("byok_list_providers", { ok: providerList({ codex_cli: "validating" }) });
    await row("codex_cli").getByRole("button", { name: "OK" }).dblclick();
    await toastText("Settings saved").waitFor();
    expect(await callsOf("byok_set_key")).toEqual([
      { cmd: "byok_set_key", args: { provider: "codex_cli", key: "sk-proj-for-codex" } },
    ]);
    // A stored key that is still being validated can be tested and removed.
    await expect.poll(() => row("codex_cli").getByTestId("provider-status").textContent()).toBe("Validating…");
    expect(await row("codex_cli").getByRole("button").allTextContents()).toEqual(["Test connection", "Remove key"]);
  });

  it("keeps the editor on a refused key, toasts test and removal outcomes", async () => {
    await open(
      base({
        byok_list_providers: [{ ok: providerList({ aider: "invalid", cline: "untested" }) }],
        byok_set_key: [{ err: { kind: "validation", message: "validation failed on `key`: API key cannot be empty", details: { field: "key", message: "API key cannot be empty" } } }],
        byok_test_connection: [{ when: { provider: "aider" }, ok: providerList({ aider: "valid" })[3], delayMs: 300 }],
        byok_remove_key: [{ err: { kind: "keyring", message: "keyring: no such entry", details: null } }],
      }),
    );
    // A row whose key is untested offers the same actions as one with a verdict.
    await expect.poll(() => row("cline").getByRole("button").allTextContents()).toEqual(["Test connection", "Remove key"]);
    expect(await page.getByTestId("providers-empty").count()).toBe(0);

    await row("ollama").getByRole("button", { name: "Add a provider key" }).click();
    await row("ollama").getByRole("button", { name: "OK" }).click();
    await toastText("Connection failed: Paste a key before saving.").waitFor();
    expect(await row("ollama").getByTestId("provider-key-input").isVisible()).toBe(true);

    await row("aider").getByRole("button", { name: "Test connection" }).dblclick();
    await toastText("Connected · last tested now").waitFor();
    expect(await callsOf("byok_test_connection")).toEqual([{ cmd: "byok_test_connection", args: { provider: "aider" } }]);

    const loadsBefore = (await callsOf("byok_list_providers")).length;
    await row("aider").getByRole("button", { name: "Remove key" }).click();
    await toastText("Connection failed: Zelk could not remove the key from your system keyring. Try again.").waitFor();
    expect((await callsOf("byok_list_providers")).length).toBe(loadsBefore);
  });

  it("shows no success toast when the test answers invalid", async () => {
    await open(
      base({
        byok_list_providers: [{ ok: providerList({ aider: "valid" }) }],
        byok_test_connection: [{ ok: providerList({ aider: "invalid" })[3] }],
        byok_remove_key: [{ ok: null }],
      }),
    );
    await reply("byok_list_providers", { ok: providerList({ aider: "invalid" }) });
    await row("aider").getByRole("button", { name: "Test connection" }).click();
    await expect.poll(() => row("aider").getByTestId("provider-status").textContent()).toBe("Invalid");
    expect(await page.locator("[data-sonner-toast]").count()).toBe(0);
    await row("aider").getByRole("button", { name: "Remove key" }).click();
    await toastText("BYOK key removed").waitFor();
  });
});

describe("providers tab, what it says", () => {
  const unreachable = { kind: "http", message: "http: Anthropic key check failed: Could not resolve host: api.anthropic.com", details: null };
  const note = (provider: string) => row(provider).getByTestId("provider-test-note");

  it.each([
    ["no record stored", {}, true],
    ["two keys stored, not tested yet", { claude_code: "validating", cline: "untested" }, false],
    ["one refused key", { aider: "invalid" }, false],
  ])("says no key is configured only when none is stored: %s", async (_name, statuses, empty) => {
    await open(base({ byok_list_providers: [{ ok: providerList(statuses) }] }));
    // The list has loaded once the first row's status reads from it.
    await row("claude_code").getByTestId("provider-status").waitFor();
    await expect.poll(() => callsOf("byok_list_providers").then((c) => c.length)).toBe(1);
    await expect.poll(() => page.getByTestId("providers-empty").count()).toBe(empty ? 1 : 0);
  });

  it("keeps a failed test's reason on its row, in our words, until the next test", async () => {
    const stamp = [2026, 31, 0, 0, 0, 0, 0, 0, 0];
    const tested = providerList({ claude_code: "untested" }).map((p) => ({ ...p, lastTestedAt: p.provider === "claude_code" ? stamp : null }));
    await open(
      base({
        settings_get: settingsFixture({ theme: '"light"', lang: '"pt-br"', onboarding_completed: null }),
        byok_list_providers: [{ ok: providerList({ claude_code: "untested", cursor_cli: "validating" }) }],
        byok_test_connection: [
          { when: { provider: "claude_code" }, err: unreachable },
          { when: { provider: "cursor_cli" }, ok: providerList({ cursor_cli: "untested" })[2] },
        ],
      }),
    );
    await row("claude_code").getByRole("button", { name: "Testar conexão" }).click();
    const reason = "A Zelk não consegue alcançar o provedor para verificar esta chave. Verifique sua conexão de rede e tente novamente.";
    await toastText(`Falha na conexão: ${reason}`).waitFor();
    await expect.poll(() => note("claude_code").textContent()).toBe(reason);
    // The reload after the test keeps it; the row's date line says when it was tried.
    await reply("byok_list_providers", { ok: tested });
    await row("cursor_cli").getByRole("button", { name: "Testar conexão" }).click();
    await expect.poll(() => note("cursor_cli").textContent()).toBe(
      "As chaves deste provedor não podem ser verificadas antes de uma primeira execução.",
    );
    expect(await note("claude_code").textContent()).toBe(reason);
    expect((await page.locator("[data-sonner-toast]").allTextContents()).join()).not.toContain("http:");
    await shotIfAsked(page, "settings-providers-test-failed-pt");

    // The next test of that row starts without it.
    await reply("byok_test_connection", { ok: { ...tested[0], validationStatus: "valid" }, delayMs: 300 });
    await row("claude_code").getByRole("button", { name: "Testar conexão" }).click();
    await expect.poll(() => note("claude_code").count()).toBe(0);
    await toastText("Conectado").waitFor();
  });
});

describe("quick mode tab", () => {
  it("stores the default, puts it back on failure and announces deploy targets", async () => {
    await open(
      base({
        settings_get: settingsFixture({ theme: '"light"', lang: '"en"', onboarding_completed: null, quick_mode_default: '"true"' }),
      }),
    );
    await tab("Quick Mode").click();
    const sw = page.getByRole("switch", { name: "Default Quick Mode for new projects" });
    await expect.poll(() => sw.getAttribute("aria-checked")).toBe("true");
    await sw.click();
    await expect.poll(() => callsOf("settings_set")).toEqual([
      { cmd: "settings_set", args: { key: "quick_mode_default", value: "false" } },
    ]);
    expect(await sw.getAttribute("aria-checked")).toBe("false");

    await reply("settings_set", { err: dbError("db: database is locked") });
    await sw.click();
    await expect.poll(() => consoleLines.some((l) => l.includes("quickmode.setGlobalDefault failed"))).toBe(true);
    expect(await sw.getAttribute("aria-checked")).toBe("false");

    expect(await page.getByTestId("deny-rules").locator("li").count()).toBe(9);
    await page.getByRole("button", { name: "Cloudflare Pages" }).click();
    await toastText(`Cloudflare Pages · ${settingsEn.quick_mode_deploy_coming_in_phase_3}`).waitFor();
  });
});

describe("appearance and language tabs", () => {
  it("applies and stores the theme", async () => {
    await open(base());
    await tab("Appearance").click();
    await page.getByRole("radio", { name: "Dark" }).check();
    await expect.poll(() => callsOf("settings_set")).toEqual([
      { cmd: "settings_set", args: { key: "theme", value: '"dark"' } },
    ]);
    expect(await page.evaluate(() => document.documentElement.classList.contains("dark"))).toBe(true);
  });

  it("switches the tab labels to Portuguese at once and stores the language", async () => {
    await open(base());
    await tab("Language").click();
    await page.getByRole("radio", { name: "Português (Brasil)" }).check();
    await expect.poll(() => callsOf("settings_set")).toEqual([
      { cmd: "settings_set", args: { key: "lang", value: '"pt-br"' } },
    ]);
    const pt = settingsPtBR;
    expect(await page.getByRole("tab").allTextContents()).toEqual([
      pt.tab_providers,
      pt.tab_quick_mode,
      pt.tab_appearance,
      pt.tab_language,
      pt.tab_telemetry,
      pt.tab_hooks,
      pt.tab_templates,
      pt.tab_api_keys,
    ]);
    expect(await page.getByRole("heading", { level: 1 }).textContent()).toBe(pt.page_title);
    expect(await page.getByRole("radio", { name: "Português (Brasil)" }).isChecked()).toBe(true);
    // Every label on one line and whole, at the widths of the settings page in a 1280 px window and in a narrow one.
    for (const width of [1280, 700]) {
      await page.setViewportSize({ width, height: 800 });
      const labels = await page.getByRole("tab").evaluateAll((tabs) =>
        tabs.map((t) => {
          const text = document.createRange();
          text.selectNodeContents(t);
          const lines = new Set([...text.getClientRects()].map((r) => Math.round(r.top))).size;
          return { lines, clipped: t.scrollWidth > t.clientWidth };
        }),
      );
      expect(labels, `at ${width} px`).toEqual(Array(8).fill({ lines: 1, clipped: false }));
    }
  });
});

describe("telemetry tab", () => {
  it("opts in, then shows the count left after the native side sent the queue", async () => {
    await open(
      base({
        settings_get: settingsFixture({ theme: '"light"', lang: '"en"', onboarding_completed: null, telemetry_opt_in: "false" }),
        telemetry_queue_size: [{ ok: 5 }],
        telemetry_set_opt_in: [{ ok: null }],
      }),
    );
    await tab("Telemetry").click();
    const box = page.getByTestId("telemetry-opt-in");
    const caption = page.getByTestId("telemetry-caption");
    await expect.poll(() => caption.textContent()).toBe("5 events queued locally; flushed when telemetry is on.");
    await expect.poll(() => box.isEnabled()).toBe(true);

    await reply("telemetry_queue_size", { ok: 0 });
    await box.check();
    await toastText("Settings saved").waitFor();
    expect(await callsOf("telemetry_set_opt_in")).toEqual([{ cmd: "telemetry_set_opt_in", args: { optedIn: true } }]);
    await expect.poll(() => caption.textContent()).toBe("No events queued locally; queued events are sent when telemetry is on.");
  });

  it("puts the box back when the opt-in write fails, without a toast", async () => {
    await open(
      base({
        settings_get: settingsFixture({ theme: '"light"', lang: '"en"', onboarding_completed: null, telemetry_opt_in: "true" }),
        telemetry_queue_size: [{ ok: 2 }],
        telemetry_set_opt_in: [{ err: dbError("db: disk full") }],
      }),
    );
    await tab("Telemetry").click();
    const box = page.getByTestId("telemetry-opt-in");
    await expect.poll(() => box.isChecked()).toBe(true);
    await box.click();
    await expect.poll(() => consoleLines.some((l) => l.includes("telemetry.tab: telemetry_set_opt_in failed"))).toBe(true);
    expect(await box.isChecked()).toBe(true);
    expect(await page.locator("[data-sonner-toast]").count()).toBe(0);
  });
});

describe("hooks tab", () => {
  it("validates the recipe text and reports the refused save", async () => {
    // The settings command's own refusal, word for word: it names a migration and the project's id.
    const field = `settings.project:${PROJECT_ID}:hooks`;
    const reason = `unknown setting key 'project:${PROJECT_ID}:hooks' — only the canonical KV slots from migration 0006 are allowed`;
    const unknownKey = { kind: "validation", message: `validation failed on \`${field}\`: ${reason}`, details: { field, message: reason } };
    await open(base({ settings_set: [{ err: unknownKey }] }));
    await tab("Hooks").click();
    await page.getByTestId("hooks-no-project").waitFor();
    // The help names no command and shows the shape as an example.
    const help = await page.getByRole("tabpanel").textContent();
    expect(help).not.toMatch(/hooks_run_post_completion|\{\{/);
    expect(await page.getByTestId("hooks-example").textContent()).toBe('[{"label": "Lint", "command": "pnpm lint"}]');
    await page.getByTestId("project-picker").selectOption(PROJECT_ID);
    const editor = page.getByLabel("Hook recipes (JSON)");
    expect(await editor.getAttribute("data-testid")).toBe("hooks-editor");
    await expect.poll(() => editor.inputValue()).toBe("[]");
    expect(await callsOf("settings_get").then((c) => c.at(-1))).toEqual({
      cmd: "settings_get",
      args: { key: `project:${PROJECT_ID}:hooks` },
    });
    const save = page.getByRole("button", { name: "Save hooks" });

    await editor.fill('[{"label": "Lint"}]');
    await page.getByRole("alert").filter({ hasText: 'Expected an array of { "label": "...", "command": "..." }' }).waitFor();
    expect(await save.isDisabled()).toBe(true);

    const recipe = '[{"label": "Lint", "command": "pnpm lint"}]';
    await editor.fill(recipe);
    await save.click();
    await toastText("Hooks can't be saved yet: this version of Zelk keeps no hooks per project.").waitFor();
    const toasts = (await page.locator("[data-sonner-toast]").allTextContents()).join(" ");
    expect(toasts).not.toMatch(/migration|settings\.|01JH5Z4W6Q2V8N3K7R9T0M1B2C/);
    expect(consoleLines.some((l) => l.includes("hooks.save refused"))).toBe(true);
    await shotIfAsked(page, "settings-hooks-refused");
    expect((await callsOf("settings_set")).at(-1)).toEqual({
      cmd: "settings_set",
      args: { key: `project:${PROJECT_ID}:hooks`, value: recipe },
    });
  });
});

describe("project tabs", () => {
  it("start from the project selected elsewhere in the application", async () => {
    await open(base({ template_list: [{ ok: [] }] }));
    await page.getByRole("navigation", { name: "Projects" }).getByRole("link", { name: "repo" }).click();
    // The address changes only once the overview's screen has loaded: until its own title is
    // shown, the hash is still #/settings and setting it again would change nothing.
    await page.getByTestId("app-content").getByRole("heading", { level: 1, name: "repo", exact: true }).waitFor();
    await page.evaluate(() => (location.hash = "/settings"));
    await page.getByTestId("settings-page").waitFor();
    for (const name of ["Hooks", "Templates"]) {
      await tab(name).click();
      await expect.poll(() => page.getByTestId("project-picker").inputValue()).toBe(PROJECT_ID);
    }
    await expect.poll(() => callsOf("template_list")).toEqual([{ cmd: "template_list", args: { projectId: PROJECT_ID } }]);
    await page.getByTestId("templates-empty").waitFor();
  });
});

describe("templates tab", () => {
  const template = (id: string, name: string, provider: string | null) => ({
    id,
    projectId: PROJECT_ID,
    name,
    description: id === "t1" ? "Runs the linters" : null,
    prompt: "p",
    provider,
    hooksRecipeJson: null,
    createdAtMs: Date.now() - 60_000,
    updatedAtMs: Date.now() - 60_000,
  });
  const rows = [template("t1", "Lint all", null), template("t2", "Fix", "open_code"), template("t3", "Local", "ollama")];

  it("lists a project's templates and deletes one only after its exact name", async () => {
    await open(
      base({
        template_list: [{ ok: rows }],
        template_delete: [{ err: dbError("db: database is locked") }],
      }),
    );
    await tab("Templates").click();
    await page.getByTestId("project-picker").selectOption(PROJECT_ID);
    const agents = () => page.getByTestId("template-row").locator("td:nth-child(2)").allTextContents();
    await expect.poll(agents).toEqual(["Any", "OpenCode", "Ollama"]);

    await page.getByTestId("template-row").first().getByRole("button", { name: "Delete" }).click();
    const input = page.getByTestId("template-delete-input");
    const confirm = page.getByTestId("template-delete-confirm");
    for (const wrong of ["lint all", "Lint all "]) {
      await input.fill(wrong);
      expect(await confirm.isDisabled()).toBe(true);
    }
    await input.fill("Lint all");
    await confirm.click();
    await toastText("Could not delete template: zelk is busy, try again").waitFor();
    expect(await input.inputValue()).toBe("Lint all");

    // However fast it is pressed, a slow delete goes out once.
    await reply("template_delete", { ok: null, delayMs: 400 });
    await reply("template_list", { ok: rows.slice(1) });
    await confirm.dblclick();
    await toastText('Template "Lint all" deleted').waitFor();
    await expect.poll(agents).toEqual(["OpenCode", "Ollama"]);
    expect(await input.count()).toBe(0);
    expect(await callsOf("template_delete")).toEqual([
      { cmd: "template_delete", args: { templateId: "t1" } },
      { cmd: "template_delete", args: { templateId: "t1" } },
    ]);
  });

  it("toasts a failed list", async () => {
    await open(base({ template_list: [{ err: dbError("db: gone") }] }));
    await tab("Templates").click();
    await page.getByTestId("project-picker").selectOption(PROJECT_ID);
    await toastText("Could not load templates for this project.").waitFor();
    expect(consoleLines.some((l) => l.includes("templates.refresh failed"))).toBe(true);
  });
});

describe("API keys tab", () => {
  const KEY = "zk_live_9f8e7d6c5b4a39281706f5e4d3c2b1a0";
  const active = { id: "k1", name: "CI", prefix: "zk_live_1a2b", created_at: "2026-01-31T10:00:00Z", last_used_at: null, revoked_at: null, created_by_user_id: "user_1" };
  const revoked = { ...active, id: "k0", name: "Old", prefix: "zk_live_0000", revoked_at: "2026-02-01T00:00:00Z" };

  it("creates a key, shows it once, copies it, forgets it on dismiss, then revokes one", async () => {
    await open(
      base({
        api_keys_list: [{ ok: { rows: [active, revoked], next_cursor: null } }],
        api_keys_create: [{ ok: { id: "k2", name: "Deploy bot", prefix: "zk_live_9f8e", key: KEY, created_at: "2026-02-02T00:00:00Z" } }],
        api_keys_revoke: [{ ok: { id: "k1", revoked_at: "2026-02-03T00:00:00Z" } }],
      }),
    );
    await tab("API keys").click();
    const keyRows = page.getByTestId("api-key-row");
    await expect.poll(() => keyRows.evaluateAll((r) => r.map((e) => [e.dataset.prefix, e.dataset.revoked]))).toEqual([
      ["zk_live_1a2b", "false"],
      ["zk_live_0000", "true"],
    ]);
    expect(await keyRows.first().textContent()).toContain("Never");
    expect(await keyRows.nth(1).getByRole("button", { name: "Revoke" }).count()).toBe(0);

    await page.getByRole("button", { name: "Create API key" }).click();
    const name = page.getByTestId("api-key-name");
    const submit = page.getByRole("button", { name: "Create key" });
    await name.fill("   ");
    expect(await submit.isDisabled()).toBe(true);
    await name.fill("x".repeat(150));
    expect((await name.inputValue()).length).toBe(100);
    await name.fill("  Deploy bot ");
    await submit.click();

    await page.getByTestId("api-key-secret").waitFor();
    expect(await page.getByTestId("api-key-secret").textContent()).toBe(KEY);
    expect(await page.getByTestId("api-key-secret").getAttribute("aria-label")).toBe(`${KEY.slice(0, 16)}…`);
    expect(await callsOf("api_keys_create")).toEqual([{ cmd: "api_keys_create", args: { request: { name: "Deploy bot" } } }]);
    const dismiss = page.getByTestId("api-key-dismiss");
    expect(await dismiss.isDisabled()).toBe(true);
    expect(await page.getByTestId("api-key-wait").textContent()).toMatch(/^Available in [23]s$/);
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "Copy to clipboard" }).click();
    await toastText("Copied to clipboard").waitFor();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(KEY);

    await expect.poll(() => dismiss.isEnabled()).toBe(true);
    expect(await page.getByTestId("api-key-wait").count()).toBe(0);
    await dismiss.click();
    await expect.poll(() => callsOf("api_keys_list").then((c) => c.length)).toBe(2);
    expect(await page.content()).not.toContain(KEY);

    await keyRows.first().getByRole("button", { name: "Revoke" }).click();
    const phrase = page.getByTestId("api-key-revoke-input");
    const revoke = page.getByTestId("api-key-revoke-confirm");
    expect(await phrase.getAttribute("placeholder")).toBe("REVOKE CI");
    await phrase.fill("revoke CI");
    expect(await revoke.isDisabled()).toBe(true);
    await phrase.fill("REVOKE CI");
    await page.getByText("Match confirmed.").waitFor();
    await reply("api_keys_revoke", { ok: { id: "k1", revoked_at: "2026-02-03T00:00:00Z" }, delayMs: 400 });
    await revoke.dblclick();
    await toastText("API key revoked.").waitFor();
    expect(await callsOf("api_keys_revoke")).toEqual([{ cmd: "api_keys_revoke", args: { id: "k1" } }]);
    await expect.poll(() => callsOf("api_keys_list").then((c) => c.length)).toBe(3);
    expect(consoleLines.filter((l) => l.includes(KEY))).toEqual([]);
  });

  it("keeps a long key name inside its row and its dialogs", async () => {
    const name = "deploy_pipeline_for_the_staging_and_production_clusters_of_the_payments_service_eu";
    const long = { ...active, name };
    await open(
      base({
        api_keys_list: [{ ok: { rows: [long], next_cursor: null } }],
        api_keys_create: [{ ok: { id: "k2", name, prefix: "zk_live_9f8e", key: KEY, created_at: "2026-02-02T00:00:00Z" } }],
      }),
    );
    await tab("API keys").click();
    // No text runs past its element inside the box (the key's own box scrolls sideways by design).
    const overflow = (box: Locator) =>
      box.evaluate((el) =>
        [el, ...el.querySelectorAll("*")]
          .filter((e) => getComputedStyle(e).overflowX === "visible" && e.scrollWidth > e.clientWidth + 1)
          .map((e) => `${e.tagName}: ${e.textContent?.slice(0, 40)}`),
      );
    const row = page.getByTestId("api-key-row");
    await row.getByText(name).waitFor();
    expect(await overflow(row)).toEqual([]);

    await row.getByRole("button", { name: "Revoke" }).click();
    const revoke = page.getByRole("dialog", { name: `Revoke ${name}?` });
    await revoke.waitFor();
    expect(await overflow(revoke)).toEqual([]);
    await page.keyboard.press("Escape");
    await revoke.waitFor({ state: "detached" });

    await page.getByRole("button", { name: "Create API key" }).click();
    await page.getByTestId("api-key-name").fill(name);
    await page.getByRole("button", { name: "Create key" }).click();
    const reveal = page.getByRole("dialog", { name: "Key created" });
    await reveal.getByText(`${name} is ready to use.`).waitFor();
    expect(await overflow(reveal)).toEqual([]);
  });

  it("keeps a slow create's dialog up whatever is pressed, then shows its key", async () => {
    await open(
      base({
        api_keys_list: [{ ok: { rows: [], next_cursor: null } }],
        api_keys_create: [
          { ok: { id: "k2", name: "CI", prefix: "zk_live_9f8e", key: KEY, created_at: "2026-02-02T00:00:00Z" }, delayMs: 1500 },
        ],
      }),
    );
    await tab("API keys").click();
    await page.getByRole("button", { name: "Create API key" }).click();
    await page.getByTestId("api-key-name").fill("CI");
    await page.getByRole("button", { name: "Create key" }).dblclick();
    await page.getByRole("button", { name: "Creating…" }).waitFor();
    await shotIfAsked(page, "settings-api-key-creating");

    // Escape, the backdrop, Cancel and the shortcuts all leave the dialog where it is.
    const dialog = page.getByRole("dialog", { name: "Create a new API key" });
    expect(await page.evaluate(() => document.getElementById("root")?.inert)).toBe(true);
    await page.keyboard.press("Escape");
    await page.getByTestId("dialog-backdrop").click({ position: { x: 5, y: 5 } });
    expect(await dialog.getByRole("button", { name: "Cancel" }).isDisabled()).toBe(true);
    for (const key of ["Control+k", "Control+d", "Control+Comma", "?"]) await page.keyboard.press(key);
    expect(await dialog.count()).toBe(1);
    expect(await page.getByTestId("command-palette").count()).toBe(0);
    expect(await page.evaluate(() => document.documentElement.className)).toBe("light");

    // The answer reaches the reveal, in the same dialog.
    await page.getByTestId("api-key-secret").waitFor();
    expect(await page.getByTestId("api-key-secret").textContent()).toBe(KEY);
    expect(await callsOf("api_keys_create")).toHaveLength(1);
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Copy to clipboard");
    await shotIfAsked(page, "settings-api-key-revealed");
    await page.keyboard.press("Escape");
    await page.getByTestId("dialog-backdrop").click({ position: { x: 5, y: 5 } });
    expect(await page.getByTestId("api-key-secret").count()).toBe(1);
    expect(await callsOf("settings_set")).toEqual([]);
    await expect.poll(() => page.getByTestId("api-key-dismiss").isEnabled()).toBe(true);
    await page.getByTestId("api-key-dismiss").click();
    await expect.poll(() => page.evaluate(() => document.getElementById("root")?.inert)).toBe(false);
    expect(await page.content()).not.toContain(KEY);
  });

  it("shows the cloud's refusals: load error box, create and revoke toasts, failed copy", async () => {
    const notSignedIn = { code: "auth", message: "Not signed in" };
    await open(
      base({
        api_keys_list: [{ err: notSignedIn }],
        api_keys_create: [{ err: notSignedIn }],
      }),
    );
    await tab("API keys").click();
    await expect.poll(() => page.getByTestId("api-keys-load-error").textContent()).toBe("Sign in to the cloud service to see and manage its API keys.");
    expect(await page.getByTestId("api-keys-empty").count()).toBe(0);
    // Without a session no key can be created: the button says why before a name is typed.
    const create = page.getByRole("button", { name: "Create API key" });
    expect(await create.isDisabled()).toBe(true);
    expect(await page.getByTestId("api-keys-create-reason").textContent()).toBe("Sign in to the cloud service to create a key.");
    expect(await create.getAttribute("aria-describedby")).toBe(await page.getByTestId("api-keys-create-reason").getAttribute("id"));

    // A session that ends after the list loaded: the create itself is refused.
    await reply("api_keys_list", { ok: { rows: [], next_cursor: null } });
    await tab("Providers").click();
    await tab("API keys").click();
    await page.getByTestId("api-keys-empty").waitFor();
    expect(await page.getByTestId("api-keys-create-reason").count()).toBe(0);
    await create.click();
    await page.getByTestId("api-key-name").fill("CI");
    await page.getByRole("button", { name: "Create key" }).click();
    // Our words, not the native English; the native text goes to the console only.
    await toastText("Could not create the key: sign in to the cloud service first.").waitFor();
    expect(await page.locator("[data-sonner-toast]").allTextContents()).not.toContain("Not signed in");
    expect(consoleLines.some((l) => l.startsWith("warning") && l.includes("Not signed in"))).toBe(true);
    expect(await page.getByTestId("api-key-name").inputValue()).toBe("CI");

    await reply("api_keys_create", { ok: { id: "k2", name: "CI", prefix: "zk", key: KEY, created_at: "2026-02-02T00:00:00Z" } });
    await page.evaluate(() => Object.defineProperty(navigator, "clipboard", { value: undefined }));
    await page.getByRole("button", { name: "Create key" }).click();
    await page.getByRole("button", { name: "Copy to clipboard" }).click();
    await toastText("Could not copy. Select the key manually.").waitFor();
  });

  it("revokes in Portuguese with its own verb and reports a refused revoke", async () => {
    await open(
      base({
        settings_get: settingsFixture({ theme: '"light"', lang: '"pt-br"', onboarding_completed: null }),
        api_keys_list: [{ ok: { rows: [active], next_cursor: null } }],
        api_keys_revoke: [{ err: { code: "auth", message: "Not signed in" } }],
      }),
    );
    await page.getByRole("tab").last().click();
    await page.getByTestId("api-key-row").getByRole("button").last().click();
    const phrase = page.getByTestId("api-key-revoke-input");
    expect(await phrase.getAttribute("placeholder")).toBe("REVOGAR CI");
    await phrase.fill("REVOGAR CI");
    await page.getByTestId("api-key-revoke-confirm").click();
    await toastText("Não foi possível revogar a chave: entre no serviço na nuvem primeiro.").waitFor();
    expect(await phrase.inputValue()).toBe("REVOGAR CI");
    // Any other refusal keeps the cloud's own text inside our sentence.
    await reply("api_keys_revoke", { err: { code: "id", message: "Key not found" } });
    await page.getByTestId("api-key-revoke-confirm").click();
    await toastText("Não foi possível revogar a chave: Key not found").waitFor();
  });
});
