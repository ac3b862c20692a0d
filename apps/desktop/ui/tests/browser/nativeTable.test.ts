import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { browserSession, recordedCalls, shotIfAsked } from "./harness";
import { installRunnerBridge, type Runner, runnerPath, startRunner } from "./runner";

const binary = runnerPath();
if (!binary) console.warn("zelk-ipc-runner not built (set ZELK_IPC_RUNNER): skipping the native table test");

describe.skipIf(!binary)("store actions through the desktop's real command table", () => {
  const session = browserSession();
  let runner: Runner;

  beforeAll(() => {
    runner = startRunner(binary!);
  });

  afterAll(async () => {
    await runner?.stop();
  });

  async function boot() {
    const page = await session.newPage({ colorScheme: "light" });
    await installRunnerBridge(page, runner);
    await page.goto(session.url);
    // The start page carries the boot surface itself; the application has booted once it is replaced.
    await page.locator('#root > :not([data-testid="boot-surface"])').first().waitFor();
    return page;
  }

  it("stores the theme chosen on the page and reads it back at the next start", async () => {
    const first = await boot();
    expect((await recordedCalls(first)).slice(0, 2)).toEqual([
      { cmd: "settings_get", args: { key: "theme" } },
      { cmd: "settings_get", args: { key: "lang" } },
    ]);
    expect(await first.evaluate(() => document.documentElement.className)).toBe("light");

    // Ctrl+D twice: system, then light, then dark.
    await first.keyboard.press("Control+d");
    await expect.poll(() => runner.call("settings_get", { key: "theme" })).toEqual({ ok: '"light"' });
    await first.keyboard.press("Control+d");
    await expect
      .poll(() => runner.call("settings_get", { key: "theme" }))
      .toEqual({ ok: '"dark"' });
    await first.context().close();

    const second = await boot();
    expect(await second.evaluate(() => document.documentElement.className)).toBe("dark");
    await second.context().close();
  });

  // The board reads this kind as "moving cards is not supported yet", never as a failure to try again.
  it("refuses a column move as not implemented", async () => {
    const reply = await runner.call("task_set_column", { id: "01JH6000000000000000TASK01", column: "done" });
    expect(reply).toMatchObject({ err: { kind: "not_implemented" } });
  });

  it("gets the native refusal of a key the settings command does not accept", async () => {
    const reply = await runner.call("settings_set", { key: "onboarding_completed", value: "true" });
    expect(reply).toMatchObject({
      err: {
        kind: "validation",
        message: expect.stringMatching(/^validation failed on `settings\.onboarding_completed`: /),
        details: { field: "settings.onboarding_completed" },
      },
    });
  });

  it("refuses a second spelling of a registered repository in our words, in both languages", async () => {
    // A real repository cloned from a bare origin, inside the runner's HOME.
    const code = join(runner.home, "code");
    mkdirSync(code, { recursive: true });
    const git = (...args: string[]) => execFileSync("git", args, { cwd: code, stdio: "pipe" });
    git("init", "-q", "--bare", "origin.git");
    git("clone", "-q", "origin.git", "webshop");
    const repo = join(code, "webshop");
    expect(await runner.call("project_register", { params: { path: repo } })).toMatchObject({ ok: { name: "webshop" } });

    for (const [lang, theme, typed, shown] of [
      ["en", "light", "~/code/webshop/", `The repository at ${repo}/ is already registered. Open it from the projects list.`],
      ["pt-br", "dark", `${code}/./webshop/../webshop`, `O repositório em ${code}/./webshop/../webshop já está registrado. Abra-o pela lista de projetos.`],
    ] as const) {
      await runner.call("settings_set", { key: "lang", value: JSON.stringify(lang) });
      await runner.call("settings_set", { key: "theme", value: JSON.stringify(theme) });
      const page = await boot();
      await page.getByTestId("project-card").waitFor();
      await page.getByTestId("sidebar-new-project").click();
      const dialog = page.getByRole("dialog");
      await dialog.locator("input.font-mono").fill(typed);
      await dialog.locator("button[type=submit]").click();
      const alert = dialog.getByRole("alert");
      await alert.waitFor();
      await expect.poll(() => alert.locator("p").nth(1).textContent()).toBe(shown);
      await shotIfAsked(page, `register-already-registered-${lang}`);
      // The native text never reaches the page.
      const body = (await page.locator("body").textContent()) ?? "";
      expect(body).not.toContain("conflict");
      expect(body).not.toContain("this repository is already registered");
      await page.context().close();
    }
    expect(await runner.call("project_list", {})).toMatchObject({ ok: [{ name: "webshop" }] });
    await runner.call("settings_set", { key: "lang", value: '"en"' });
  });
});
