import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import {
  browserSession,
  emitNative,
  type Fixtures,
  footerFixtures,
  githubProject,
  pageSettled,
  recordedCalls,
  settingsFixture,
  shotIfAsked,
} from "./harness";
import { en } from "../../src/i18n/dictionaries/en";
import { ptBR } from "../../src/i18n/dictionaries/ptBR";

const PROJECT = githubProject();

const LOCKED = { kind: "db", message: "db: database is locked", details: null };

const NOW = new Date("2026-12-26T12:00:00Z").getTime();

function fixtures(overrides: Fixtures = {}, stored: Record<string, string | null> = {}): Fixtures {
  return {
    settings_get: settingsFixture({ theme: '"system"', lang: '"en"', onboarding_completed: null, ...stored }),
    settings_set: [{ ok: null }],
    project_list: [{ ok: [PROJECT] }],
    ...footerFixtures(),
    ...overrides,
  };
}

const session = browserSession();
let page: Page;

interface OpenOptions {
  hash?: string;
  clock?: boolean;
  /** Hold cloud_sync_status answers until the test releases them. */
  holdSync?: boolean;
}

async function open(fx: Fixtures, options: OpenOptions = {}) {
  page = await session.open(fx, {
    viewport: { width: 1100, height: 700 },
    at: options.hash ?? "",
    prepare: (p) => prepare(p, options),
  });
  // The start page carries the boot surface itself; the application has booted once it is replaced.
  await page.locator('#root > :not([data-testid="boot-surface"])').first().waitFor();
}

async function prepare(page: Page, options: OpenOptions) {
  if (options.clock) await page.clock.install({ time: NOW });
  if (options.holdSync) {
    await page.addInitScript(() => {
      const w = window as unknown as Record<string, unknown>;
      const base = w.__ZELK_IPC__ as { invoke: (cmd: string, args?: Record<string, unknown>) => Promise<unknown> };
      const held: Array<(value: unknown) => void> = [];
      w.__HELD_SYNC__ = held;
      w.__ZELK_IPC__ = {
        ...base,
        invoke: (cmd: string, args?: Record<string, unknown>) =>
          cmd === "cloud_sync_status" ? new Promise((resolve) => held.push(resolve)) : base.invoke(cmd, args),
      };
    });
  }
}

const hash = () => page.evaluate(() => window.location.hash);
const rootClass = () => page.evaluate(() => document.documentElement.className);
const settingsWrites = async (key: string) =>
  (await recordedCalls(page)).filter((c) => c.cmd === "settings_set" && c.args.key === key).map((c) => c.args.value);

describe("boot", () => {
  it.each([
    ["no projects", fixtures({ project_list: [{ ok: [] }] }), "#/onboarding", false],
    ["project_list failing", fixtures({ project_list: [{ err: { kind: "db", message: "db: x", details: null } }] }), "#/onboarding", false],
    ["a registered project", fixtures(), "#/projects", true],
    ["no projects, onboarding stored as done", fixtures({ project_list: [{ ok: [] }] }, { onboarding_completed: "true" }), "#/projects", true],
  ] as const)("%s", async (_name, fx, expected, framed) => {
    await open(fx);
    await expect.poll(hash).toBe(expected);
    // The screen the route shows, by its own element: the frame, or the wizard, which has none.
    await page.getByTestId(framed ? "app-layout" : "onboarding").waitFor();
    expect(await page.getByTestId("app-layout").count()).toBe(framed ? 1 : 0);
    expect((await recordedCalls(page)).slice(0, 4).map((c) => [c.cmd, c.args.key])).toEqual([
      ["settings_get", "theme"],
      ["settings_get", "lang"],
      ["project_list", undefined],
      ["settings_get", "onboarding_completed"],
    ]);
  });

  it("completes when the stored language cannot be read", async () => {
    await open(fixtures({}, { lang: null }));
    await page.getByTestId("app-layout").waitFor();
    expect(await hash()).toBe("#/projects");
  });
});

describe("routes inside the frame", () => {
  it("shows an unknown path inside the frame, and a shortcut leaves it", async () => {
    await open(fixtures(), { hash: `#/projects/${PROJECT.id}/squads/s1/tasks/t1` });
    const notFound = page.getByTestId("app-layout").getByTestId("route-not-found");
    await notFound.waitFor();
    expect(await notFound.getByRole("heading").textContent()).toBe("Page not found");
    expect(await page.getByTestId("sidebar").isVisible()).toBe(true);
    await page.keyboard.press("Control+Comma");
    await expect.poll(hash).toBe("#/settings");
    await expect.poll(() => notFound.count()).toBe(0);
  });

  it("shows a screen's render error inside the frame until the location changes", async () => {
    // A path that is no text breaks the project list's cards; the sidebar never shows paths.
    const broken = { ...PROJECT, path: { not: "a text" } };
    await open(fixtures({ project_list: [{ ok: [broken] }] }), { hash: "#/projects" });
    const error = page.getByTestId("app-layout").getByTestId("route-error");
    await error.waitFor();
    expect(await error.getByRole("heading").textContent()).toBe("This screen could not be shown");
    expect(await error.textContent()).toContain("React error #31");
    expect(await page.getByTestId("sidebar").getByRole("link", { name: PROJECT.name }).isVisible()).toBe(true);
    expect(await page.getByTestId("error-boundary").count()).toBe(0);
    await page.keyboard.press("Control+Comma");
    await page.getByTestId("settings-page").waitFor();
    expect(await error.count()).toBe(0);
  });
});

function flatten(tree: object, prefix = ""): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [k, v] of Object.entries(tree)) {
    if (typeof v === "string") out[prefix + k] = v;
    else Object.assign(out, flatten(v as object, `${prefix}${k}.`));
  }
  return out;
}

describe("language", () => {
  it("switching to Portuguese changes every visible text at once and stores pt-br", async () => {
    const english = flatten(en);
    const portuguese = flatten(ptBR);
    // English texts that read differently in Portuguese, placeholders cut off.
    const untranslated = new Set(
      Object.keys(english)
        .filter((k) => english[k] !== portuguese[k])
        .map((k) => english[k]!)
        .filter((text) => !text.includes("{{")),
    );
    const visibleTexts = () =>
      page.evaluate(() => {
        const texts: string[] = [];
        const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
        for (let n = walker.nextNode(); n; n = walker.nextNode()) {
          const text = n.textContent?.trim();
          if (text && n.parentElement?.checkVisibility()) texts.push(text);
        }
        for (const el of document.querySelectorAll("[aria-label],[placeholder],[title]")) {
          for (const a of ["aria-label", "placeholder", "title"]) {
            const v = el.getAttribute(a);
            if (v) texts.push(v);
          }
        }
        return texts;
      });

    await open(fixtures({ project_unregister: [{ err: LOCKED }] }), { hash: "#/settings" });
    await page.getByRole("tab", { name: "Language" }).click();
    const before = (await visibleTexts()).filter((t) => untranslated.has(t));
    expect(before).toEqual(expect.arrayContaining(["Cost analytics", "Settings", "No telemetry events queued"]));

    await page.locator('input[name="zelk-locale"][value="pt-BR"]').check();
    await expect.poll(() => page.evaluate(() => document.documentElement.lang)).toBe("pt-BR");
    expect((await visibleTexts()).filter((t) => untranslated.has(t))).toEqual([]);
    const sidebar = page.getByTestId("sidebar");
    expect(await sidebar.getByRole("link", { name: portuguese["apps.desktop.nav.settings"] }).count()).toBe(1);
    expect(await page.getByTestId("footer-telemetry").textContent()).toBe(portuguese["apps.desktop.footer.telemetry_queue_zero"]);
    // The footer's badges, the not-found screen and the toast area's own name speak it too.
    expect(await page.getByTestId("mcp-status").textContent()).toBe("MCP · desconectado");
    expect(await page.getByTestId("sync-status").textContent()).toBe("Desconectado");
    await page.evaluate(() => (window.location.hash = "/nowhere"));
    expect(await page.getByTestId("route-not-found").getByRole("heading").textContent()).toBe("Página não encontrada");
    await expect.poll(() => settingsWrites("lang")).toEqual(['"pt-br"']);
    // The toast area comes with the first toast.
    expect(await page.locator("[data-sonner-toaster]").count()).toBe(0);
    await page.evaluate(() => (window.location.hash = "/projects"));
    await page.getByRole("button", { name: "Desconectar projeto repo" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Desconectar" }).click();
    await page.locator("[data-sonner-toast]", { hasText: "Não foi possível desconectar repo" }).waitFor();
    expect(await page.locator("section[aria-label^='Notificações']").count()).toBe(1);
  });
});

describe("sidebar", () => {
  it("collapses to icons, selects a project for the cost link and the footer, opens the register dialog", async () => {
    const quick = { ...PROJECT, id: "01JH5Z4W6Q2V8N3K7R9T0M1B2D", name: "quick", quickModeEnabled: true };
    await open(fixtures({ project_list: [{ ok: [PROJECT, quick] }] }), { hash: "#/settings" });
    const sidebar = page.getByTestId("sidebar");
    await sidebar.waitFor();
    // Nothing selected: the cost link leads to the most recently used project's page.
    expect(await page.getByTestId("nav-cost").getAttribute("href")).toBe(`#/projects/${PROJECT.id}/cost`);
    expect(await page.getByTestId("footer-project").textContent()).toBe("");
    expect(await sidebar.getByText("Quick Mode").count()).toBe(1);

    await sidebar.getByRole("link", { name: "quick" }).click();
    await expect.poll(hash).toBe(`#/projects/${quick.id}`);
    expect(await page.getByTestId("nav-cost").getAttribute("href")).toBe(`#/projects/${quick.id}/cost`);
    // The name alone: there is no branch to put after a separator.
    expect(await page.getByTestId("footer-project").textContent()).toBe("quick");

    await page.getByRole("button", { name: "Collapse sidebar" }).click();
    expect(await sidebar.getAttribute("data-collapsed")).toBe("true");
    expect(await page.getByTestId("sidebar-new-project").count()).toBe(0);
    expect(await sidebar.getByText("Quick Mode").count()).toBe(0);
    expect((await sidebar.innerText()).trim()).toBe("");
    expect(await sidebar.getByRole("link").count()).toBe(6);
    await page.getByRole("button", { name: "Expand sidebar" }).click();

    await page.getByRole("button", { name: "Register a new project" }).click();
    await expect.poll(hash).toBe("#/projects");
    await page.getByRole("dialog").waitFor();
  });

  it.each([
    ["no project at all", [], "#/projects", "No projects yet"],
    ["none selected", [{ ...PROJECT, name: "webshop" }], `#/projects/${PROJECT.id}/cost`, "Cost analytics — webshop"],
  ])("opens Cost analytics with %s", async (_name, projects, target, heading) => {
    await open(fixtures({ project_list: [{ ok: projects }], cost_rollup: [{ ok: null }] }, { onboarding_completed: "true" }), { hash: "#/settings" });
    await page.getByTestId("settings-page").waitFor();
    await page.getByTestId("nav-cost").click();
    await expect.poll(hash).toBe(target);
    await page.getByRole("heading", { name: heading, exact: true }).waitFor();
    if (projects.length > 0) await expect.poll(() => page.getByTestId("footer-project").textContent()).toBe("webshop");
  });

  it("sends Help through the external open, falling back to the window opening", async () => {
    await open(fixtures(), { hash: "#/projects" });
    await page.evaluate(() => {
      const w = window as unknown as { __OPENED__: unknown[][] };
      w.__OPENED__ = [];
      window.open = (...args: unknown[]) => (w.__OPENED__.push(args), null);
    });
    await page.getByTestId("nav-help").click();
    const opened = () => page.evaluate(() => (window as unknown as { __OPENED__: unknown[][] }).__OPENED__);
    await expect.poll(opened).toEqual([["https://zelk.dev/docs/deploy", "_blank", "noopener,noreferrer"]]);
    const shellOpen = (await recordedCalls(page)).filter((c) => c.cmd === "plugin:shell|open");
    expect(shellOpen).toEqual([{ cmd: "plugin:shell|open", args: { path: "https://zelk.dev/docs/deploy", with: null } }]);
  });
});

describe("command palette", () => {
  it("filters to one item for dark, applies it and closes; Escape and the backdrop close it", async () => {
    await open(fixtures(), { hash: "#/projects" });
    await page.getByTestId("app-layout").waitFor();
    await page.keyboard.press("Control+k");
    const palette = page.getByRole("dialog", { name: "Open command palette" });
    await palette.waitFor();
    expect(await palette.getByRole("option").count()).toBe(5);
    expect(await palette.getByRole("combobox", { name: "Search commands" }).count()).toBe(1);
    await page.keyboard.type("dark");
    await expect.poll(() => palette.getByRole("option").allTextContents()).toEqual(["Switch theme to dark"]);
    await page.keyboard.press("Enter");
    await expect.poll(() => palette.count()).toBe(0);
    expect(await rootClass()).toBe("dark");
    expect(await settingsWrites("theme")).toEqual(['"dark"']);

    await page.keyboard.press("Control+k");
    await palette.waitFor();
    expect(await palette.getByRole("combobox").inputValue()).toBe("");
    await page.keyboard.type("zzz");
    expect(await palette.getByText("No matching commands").isVisible()).toBe(true);
    await page.keyboard.press("Escape");
    await expect.poll(() => palette.count()).toBe(0);

    await page.keyboard.press("Control+k");
    await page.getByTestId("command-palette-backdrop").click({ position: { x: 5, y: 5 } });
    await expect.poll(() => palette.count()).toBe(0);
  });
});

describe("keyboard shortcuts", () => {
  // Where the key is typed, and whether "?" opens settings from there.
  it.each([
    ["the page", "", true],
    ["a text field", '<input type="text">', false],
    ["a search field", '<input type="search">', false],
    ["a text area", "<textarea></textarea>", false],
    ["a select", "<select><option>a</option></select>", false],
    ["an editable element", '<div contenteditable="true">x</div>', false],
    ["a checkbox", '<input type="checkbox">', true],
    ["a button", "<button>b</button>", true],
  ] as const)("? typed in %s", async (_name, markup, navigates) => {
    await open(fixtures(), { hash: "#/projects" });
    await page.getByTestId("app-layout").waitFor();
    if (markup) {
      await page.evaluate((html) => {
        const host = document.createElement("div");
        host.id = "probe";
        host.innerHTML = html;
        document.body.append(host);
        (host.firstElementChild as HTMLElement).focus();
      }, markup);
    }
    await page.keyboard.press("?");
    await pageSettled(page);
    expect(await hash()).toBe(navigates ? "#/settings" : "#/projects");
  });

  it("Ctrl+K opens the palette from a text field; Ctrl+D cycles and stores the theme", async () => {
    await open(fixtures(), { hash: "#/projects" });
    await page.getByTestId("app-layout").waitFor();
    await page.evaluate(() => {
      const input = document.createElement("input");
      document.body.append(input);
      input.focus();
    });
    await page.keyboard.press("Control+k");
    await page.getByTestId("command-palette").waitFor();
    await page.keyboard.press("Escape");

    for (const expected of ["light", "dark", "light"]) {
      await page.keyboard.press("Control+d");
      // system resolves to the desktop's light scheme here.
      await expect.poll(rootClass).toBe(expected);
    }
    expect(await settingsWrites("theme")).toEqual(['"light"', '"dark"', '"system"']);
  });
});

describe("under a modal dialog", () => {
  it("a toast raised under a dialog brings the toast area, which stays readable and closable", async () => {
    await open(fixtures({ project_unregister: [{ err: LOCKED }] }), { hash: "#/projects" });
    await page.getByRole("button", { name: "Disconnect project repo" }).click();
    const dialog = page.getByRole("dialog", { name: "Disconnect this project?" });
    await dialog.getByRole("button", { name: "Disconnect" }).click();
    const toast = page.locator("[data-sonner-toast]", { hasText: "Could not disconnect repo" });
    await toast.waitFor();
    // The area is mounted after the dialog made the page inert: it must not be shut with it.
    expect(
      await page.evaluate(() => ({
        root: document.getElementById("root")!.inert,
        toasts: document.querySelector("[data-live-layer]")?.hasAttribute("inert"),
      })),
    ).toEqual({ root: true, toasts: false });
    await toast.getByRole("button", { name: "Close" }).click();
    await expect.poll(() => toast.count()).toBe(0);
    expect(await dialog.count()).toBe(1);
  });

  it("the shortcuts do nothing, Tab stays in the dialog and the page behind is inert", async () => {
    await open(fixtures(), { hash: "#/projects" });
    await page.getByRole("button", { name: "Register a new project" }).click();
    const dialog = page.getByRole("dialog", { name: "Register a local repository" });
    await dialog.waitFor();
    const inDialog = () => page.evaluate(() => !!document.activeElement?.closest("[role=dialog]"));
    const inert = () => page.evaluate(() => ({ root: document.getElementById("root")!.inert, toasts: document.querySelector("[data-live-layer]")?.hasAttribute("inert") }));
    // No toast was raised, so there is no toast area yet.
    expect(await inert()).toEqual({ root: true, toasts: undefined });
    await shotIfAsked(page, "frame-register-dialog-over-footer");

    // ? on a button of the dialog, Ctrl+K, Ctrl+D and Ctrl+, all stay unanswered.
    await dialog.getByRole("button", { name: "Browse for a repository folder" }).focus();
    for (const key of ["?", "Control+k", "Control+d", "Control+Comma"]) await page.keyboard.press(key);
    await pageSettled(page);
    expect(await hash()).toBe("#/projects");
    expect(await page.getByTestId("command-palette").count()).toBe(0);
    expect(await settingsWrites("theme")).toEqual([]);

    // With a path typed, the stops are the field, Browse, Cancel, Register and Close.
    await dialog.getByLabel("Repository path").fill("/home/dev/x");
    for (let i = 0; i < 7; i++) {
      await page.keyboard.press("Tab");
      expect(await inDialog(), `Tab ${i + 1}`).toBe(true);
    }
    for (let i = 0; i < 7; i++) {
      await page.keyboard.press("Shift+Tab");
      expect(await inDialog(), `Shift+Tab ${i + 1}`).toBe(true);
    }
    // Focus lost to the page (a button that went away) comes back in on the next Tab.
    await page.evaluate(() => (document.activeElement as HTMLElement).blur());
    await page.keyboard.press("Tab");
    expect(await inDialog()).toBe(true);

    await page.keyboard.press("Escape");
    await expect.poll(() => dialog.count()).toBe(0);
    expect(await inert()).toEqual({ root: false, toasts: undefined });
    await page.keyboard.press("Control+k");
    await page.getByTestId("command-palette").waitFor();
    // The palette is a dialog too: Tab stays in it and Ctrl+D waits until it is closed.
    await page.keyboard.press("Tab");
    expect(await page.evaluate(() => !!document.activeElement?.closest("[data-testid=command-palette]"))).toBe(true);
    await page.keyboard.press("Control+d");
    expect(await settingsWrites("theme")).toEqual([]);
    await page.keyboard.press("Escape");
    await expect.poll(() => page.getByTestId("command-palette").count()).toBe(0);
  });
});

describe("footer badges", () => {
  it("the MCP badge follows mcp:health", async () => {
    await open(fixtures(), { hash: "#/projects" });
    const badge = page.getByTestId("mcp-status");
    await badge.waitFor();
    expect([await badge.getAttribute("data-variant"), await badge.textContent()]).toEqual(["destructive", "MCP · offline"]);
    for (const [health, variant, label] of [
      ["starting", "muted", "MCP · starting…"],
      ["running", "success", "MCP"],
      ["degraded", "warning", "MCP · degraded"],
      ["failed", "destructive", "MCP · offline"],
    ]) {
      await emitNative(page, "mcp:health", health);
      await expect.poll(() => badge.getAttribute("data-variant")).toBe(variant);
      expect(await badge.textContent()).toBe(label);
    }
    expect(await badge.getAttribute("aria-label")).toBe("MCP server status");
  });

  it("the sync badge follows the event and the 5 s poll; a poll asked before the latest event loses", async () => {
    await open(fixtures(), { hash: "#/projects", clock: true, holdSync: true });
    const badge = page.getByTestId("sync-status");
    await badge.waitFor();
    const held = () => page.evaluate(() => (window as unknown as { __HELD_SYNC__: unknown[] }).__HELD_SYNC__.length);
    const release = (i: number, status: unknown) =>
      page.evaluate(
        ([n, s]) => (window as unknown as { __HELD_SYNC__: Array<(v: unknown) => void> }).__HELD_SYNC__[n as number]!(s),
        [i, status] as const,
      );
    const state = () => badge.getAttribute("data-state");
    expect(await state()).toBe("offline");
    expect(await badge.getAttribute("title")).toBe("Last sync: never • no conflicts");
    await expect.poll(held).toBe(1);

    await release(0, { state: "synced", last_sync_ms: NOW - 5 * 60_000, conflict_count: 0, outbox_size: 0 });
    await expect.poll(state).toBe("synced");
    expect(await badge.getAttribute("title")).toBe("Last sync: 5 minutes ago • no conflicts");

    await page.clock.runFor(5000);
    await expect.poll(held).toBe(2);
    // The page's clock also runs on in real time, which a busy machine makes more than a second.
    const pageNow = await page.evaluate(() => Date.now());
    await emitNative(page, "cloud_sync_status_changed", { state: "conflict", last_sync_ms: pageNow, conflict_count: 1, outbox_size: 0 });
    await expect.poll(state).toBe("conflict");
    expect(await badge.getAttribute("title")).toBe("Last sync: now • 1 conflict");
    expect(await badge.getAttribute("aria-label")).toBe("Sync status: Conflicts resolved; last sync now; 1 conflict");
    // Asked before the event: stale. Every state the badge takes from here on is kept, so a
    // stale answer shown at any moment before the next poll's is seen.
    await page.evaluate(() => {
      const el = document.querySelector("[data-testid=sync-status]")!;
      const seen = [el.getAttribute("data-state")];
      (window as unknown as { __SYNC_STATES__: unknown[] }).__SYNC_STATES__ = seen;
      new MutationObserver(() => seen.push(el.getAttribute("data-state"))).observe(el, { attributeFilter: ["data-state"] });
    });
    await release(1, { state: "synced", last_sync_ms: NOW - 60_000, conflict_count: 0, outbox_size: 0 });
    await pageSettled(page);
    expect(await state()).toBe("conflict");

    await page.clock.runFor(5000);
    await expect.poll(held).toBe(3);
    await release(2, { state: "syncing", last_sync_ms: 0, conflict_count: 0, outbox_size: 3 });
    await expect.poll(state).toBe("syncing");
    expect(await badge.getAttribute("title")).toBe("Last sync: never • no conflicts");
    expect(await page.evaluate(() => (window as unknown as { __SYNC_STATES__: unknown[] }).__SYNC_STATES__)).toEqual([
      "conflict",
      "syncing",
    ]);
  });

  it("cuts a long project name with an ellipsis and keeps every badge on one line", async () => {
    const long = { ...PROJECT, name: "a-very-long-project-name-that-would-push-the-footer-badges-onto-two-lines-".repeat(2) };
    await open(fixtures({ project_list: [{ ok: [long] }] }), { hash: `#/projects/${long.id}` });
    const name = page.getByTestId("footer-project");
    await expect.poll(() => name.textContent()).toBe(long.name);
    const footer = await page.getByTestId("footer").evaluate((el) => ({
      height: el.getBoundingClientRect().height,
      overflowing: el.scrollWidth > el.clientWidth,
      lines: [...el.querySelectorAll("[data-variant], [data-testid=footer-version], [data-testid=footer-telemetry]")].map(
        (b) => Math.round(b.getBoundingClientRect().height),
      ),
    }));
    expect(footer.height).toBe(32);
    expect(footer.overflowing).toBe(false);
    expect(new Set(footer.lines).size).toBe(1);
    expect(await name.evaluate((el) => el.scrollWidth > el.clientWidth && getComputedStyle(el).textOverflow)).toBe("ellipsis");
    await shotIfAsked(page, "footer-long-project-name");
  });

  it("shows the program version and the telemetry queue", async () => {
    await open(fixtures({ telemetry_queue_size: [{ ok: 1 }] }), { hash: "#/projects" });
    await expect.poll(() => page.getByTestId("footer-telemetry").textContent()).toBe("1 telemetry event queued");
    expect(await page.getByTestId("footer-version").textContent()).toMatch(/^v\d+\.\d+\.\d+/);
    expect(await page.getByTestId("footer-version").textContent()).not.toBe("v0.1.0");
  });
});

describe("air-gapped notice", () => {
  it("is absent while the mode is off", async () => {
    await open(fixtures(), { hash: "#/projects" });
    await page.getByTestId("footer").waitFor();
    await expect.poll(async () => (await recordedCalls(page)).some((c) => c.cmd === "air_gapped_allowed_hosts")).toBe(true);
    await pageSettled(page);
    expect(await page.getByTestId("air-gapped-bar").count()).toBe(0);
  });

  it.each([
    ["two allowed hosts", ["ollama.local", "git.internal"]],
    ["no allowed hosts", []],
  ] as const)("shows the bar and its modal with %s", async (_name, hosts) => {
    await open(
      fixtures({ air_gapped_is_active: [{ ok: true }], air_gapped_allowed_hosts: [{ ok: hosts }] }),
      { hash: "#/projects" },
    );
    await page.getByTestId("air-gapped-badge").click();
    const modal = page.getByRole("dialog", { name: "Air-gapped mode — disabled features" });
    await modal.waitFor();
    expect(await modal.getByRole("listitem").count()).toBe(6 + hosts.length);
    if (hosts.length) {
      expect(await page.getByTestId("air-gapped-hosts").locator("li").allTextContents()).toEqual(hosts);
    } else {
      expect(await page.getByTestId("air-gapped-hosts").count()).toBe(0);
    }
    await modal.getByRole("button", { name: "Close" }).click();
    await expect.poll(() => modal.count()).toBe(0);
  });
});
