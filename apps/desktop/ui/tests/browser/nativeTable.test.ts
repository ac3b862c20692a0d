import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { browserSession, recordedCalls } from "./harness";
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
});
