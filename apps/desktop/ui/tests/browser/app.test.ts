import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import {
  browserSession,
  emitNative,
  type Fixtures,
  footerFixtures,
  githubProject,
  recordedCalls,
  settingsFixture,
} from "./harness";

// Native text must arrive on screen as text, never as markup.
const PROJECT = githubProject({ name: '<img src=x onerror="window.__pwned=1">repo' });

const fixtures = (theme: string | null, overrides: Fixtures = {}): Fixtures => ({
  settings_get: settingsFixture({ theme, lang: '"en"', onboarding_completed: null }),
  settings_set: [{ ok: null }],
  project_list: [{ ok: [PROJECT] }],
  ...footerFixtures(),
  ...overrides,
});

const session = browserSession();
let page: Page;

async function open(fx: Fixtures, colorScheme: "light" | "dark" = "light") {
  const pageErrors: string[] = [];
  page = await session.open(fx, {
    colorScheme,
    viewport: { width: 1024, height: 700 },
    prepare: (p) => {
      p.on("pageerror", (e) => pageErrors.push(String(e)));
      p.on("console", (m) => {
        if (m.type() === "error") pageErrors.push(m.text());
      });
    },
  });
  await page.getByTestId("app-layout").waitFor();
  return pageErrors;
}

/** The computed colour of an HSL triple, as the browser writes it. */
function colour(triple: string) {
  return page.evaluate((t) => {
    const probe = document.createElement("span");
    probe.style.color = `hsl(${t})`;
    document.body.append(probe);
    const value = getComputedStyle(probe).color;
    probe.remove();
    return value;
  }, triple);
}

describe("built front end with the fake bridge", () => {
  it("boots through the stores and stores the chosen theme", async () => {
    const errors = await open(fixtures('"system"'));
    expect((await recordedCalls(page)).slice(0, 4)).toEqual([
      { cmd: "settings_get", args: { key: "theme" } },
      { cmd: "settings_get", args: { key: "lang" } },
      { cmd: "project_list", args: {} },
      { cmd: "settings_get", args: { key: "onboarding_completed" } },
    ]);

    await page.keyboard.press("Control+k");
    await page.getByTestId("palette-theme-dark").click();
    const themeWrites = () =>
      recordedCalls(page).then((calls) => calls.filter((c) => c.cmd === "settings_set"));
    await expect.poll(themeWrites).toEqual([{ cmd: "settings_set", args: { key: "theme", value: '"dark"' } }]);
    expect(await page.evaluate(() => document.documentElement.className)).toBe("dark");
    expect(errors).toEqual([]);
  });

  it("delivers native events to subscribers", async () => {
    await open(fixtures(null));
    const health = page.getByTestId("mcp-status");
    expect(await health.getAttribute("data-variant")).toBe("destructive");
    for (const [state, variant] of [
      ["starting", "muted"],
      ["running", "success"],
    ]) {
      await emitNative(page, "mcp:health", state);
      await expect.poll(() => health.getAttribute("data-variant")).toBe(variant);
    }
  });

  it("renders native text as text", async () => {
    await open(fixtures(null));
    const item = page.getByTestId("sidebar-projects").locator("li").first();
    await expect.poll(() => item.textContent()).toBe(PROJECT.name);
    expect(await item.locator("img").count()).toBe(0);
    expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
  });

  it("keeps the theme applied when the settings write fails", async () => {
    const failure = { kind: "db", message: "db: database is locked", details: null };
    await open(fixtures('"light"', { settings_set: [{ err: failure }] }));
    const warnings: string[] = [];
    page.on("console", (m) => {
      if (m.type() === "warning") warnings.push(m.text());
    });
    // Ctrl+D moves light on to dark.
    await page.keyboard.press("Control+d");
    await expect.poll(() => warnings.filter((w) => w.includes("ui.setTheme: settings_set failed")).length).toBe(1);
    expect(await page.evaluate(() => document.documentElement.className)).toBe("dark");
  });
});

describe("visual theme", () => {
  const bodyColours = () =>
    page.evaluate(() => {
      const s = getComputedStyle(document.body);
      return [s.backgroundColor, s.color];
    });

  it.each([
    ["stored light on a dark desktop", '"light"', "dark", "light", ["0 0% 98%", "222 47% 11%"]],
    ["stored dark", '"dark"', "light", "dark", ["223 47% 7%", "214 32% 91%"]],
    ["system on a dark desktop", '"system"', "dark", "dark", ["223 47% 7%", "214 32% 91%"]],
    ["nothing stored on a light desktop", null, "light", "light", ["0 0% 98%", "222 47% 11%"]],
  ] as const)("%s", async (_name, stored, scheme, rootClass, [bg, fg]) => {
    await open(fixtures(stored), scheme);
    expect(await page.evaluate(() => document.documentElement.className)).toBe(rootClass);
    expect(await bodyColours()).toEqual([await colour(bg), await colour(fg)]);
  });

  it("switches the tokens with the root class, without a reload, keeping opacity", async () => {
    await open(fixtures('"light"'));
    const probe = () =>
      page.evaluate(() => {
        let el = document.getElementById("probe");
        if (!el) {
          el = document.createElement("div");
          el.id = "probe";
          el.style.background = "hsl(var(--primary) / 0.3)";
          el.style.color = "hsl(var(--primary-foreground))";
          document.body.append(el);
        }
        const s = getComputedStyle(el);
        return [s.backgroundColor, s.color];
      });
    expect(await probe()).toEqual([await colour("200 98% 33% / 0.3"), await colour("0 0% 100%")]);
    await page.evaluate(() => document.documentElement.classList.replace("light", "dark"));
    expect(await probe()).toEqual([await colour("199 92% 60% / 0.3"), await colour("222 47% 11%")]);
    expect(await bodyColours()).toEqual([await colour("223 47% 7%"), await colour("214 32% 91%")]);
  });

  it("uses the bundled fonts and caps the container at 1280px", async () => {
    await open(fixtures(null));
    const fonts = await page.evaluate(async () => {
      await document.fonts.ready;
      const code = document.createElement("code");
      document.body.append(code);
      return {
        body: getComputedStyle(document.body).fontFamily,
        code: getComputedStyle(code).fontFamily,
        interLoaded: document.fonts.check('16px "Inter Variable"'),
      };
    });
    expect(fonts.body).toBe('"Inter Variable", system-ui, sans-serif');
    expect(fonts.code).toBe('"JetBrains Mono Variable", monospace');
    expect(fonts.interLoaded).toBe(true);

    const maxWidth = () =>
      page.evaluate(() => {
        let el = document.getElementById("container-probe");
        if (!el) {
          el = document.createElement("div");
          el.id = "container-probe";
          el.className = "container";
          document.body.append(el);
        }
        return getComputedStyle(el).maxWidth;
      });
    expect(await maxWidth()).toBe("none");
    await page.setViewportSize({ width: 1400, height: 700 });
    expect(await maxWidth()).toBe("1280px");
  });
});
