import type { Browser } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchChromium, recordedCalls, serveDist, type StaticServer } from "./harness";
import { installRunnerBridge, type Runner, runnerPath, startRunner } from "./runner";

const binary = runnerPath();
if (!binary) console.warn("zelk-ipc-runner not built (set ZELK_IPC_RUNNER): skipping the native table test");

describe.skipIf(!binary)("store actions through the desktop's real command table", () => {
  let server: StaticServer;
  let browser: Browser;
  let runner: Runner;

  beforeAll(async () => {
    server = await serveDist();
    browser = await launchChromium();
    runner = startRunner(binary!);
  });

  afterAll(async () => {
    await browser?.close();
    await server?.close();
    await runner?.stop();
  });

  async function boot() {
    const context = await browser.newContext({ colorScheme: "light" });
    const page = await context.newPage();
    await installRunnerBridge(page, runner);
    await page.goto(server.url);
    await page.locator("#root > *").first().waitFor();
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
