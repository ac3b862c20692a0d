// The projects list, the register modal and the overview against the fake bridge.

import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import {
  browserSession,
  type Fixtures,
  footerFixtures,
  projectRecord,
  recordedCalls,
  setReplies,
  settingsFixture,
  shotIfAsked,
} from "./harness";

const project = (id: string, name: string, quickModeEnabled = false) =>
  projectRecord({ id, name, path: `/home/dev/${name}`, quickModeEnabled });
const ALPHA = project("01JH5Z4W6Q2V8N3K7R9T0M1B2A", "alpha", true);
const BETA = project("01JH5Z4W6Q2V8N3K7R9T0M1B2B", "beta");
const OFFLINE = { state: "offline", last_sync_ms: null, conflict_count: 0, outbox_size: 0 };
const LOCKED = { kind: "db", message: "db: database is locked", details: null };
const refusal = (message: string) => ({
  kind: "validation",
  message: `validation failed on \`path\`: ${message}`,
  details: { field: "path", message },
});

const fixtures = (projects: unknown[], overrides: Fixtures = {}): Fixtures => ({
  // Onboarding is taken as done so an empty list stays on the projects page.
  settings_get: settingsFixture({ theme: '"light"', lang: '"en"', onboarding_completed: "true" }),
  settings_set: [{ ok: null }],
  project_list: [{ ok: projects }],
  telemetry_capture: [{ ok: null }],
  ...footerFixtures(OFFLINE),
  ...overrides,
});

const session = browserSession();
let page: Page;

async function open(fx: Fixtures, hash = "#/projects") {
  page = await session.open(fx, { viewport: { width: 1280, height: 800 }, timeout: 8_000, replyChanges: true, at: hash });
}

const shot = (name: string) => shotIfAsked(page, name);

const callsOf = async (cmd: string) => (await recordedCalls(page)).filter((c) => c.cmd === cmd);
const dialog = () => page.getByRole("dialog");
const cards = () => page.getByTestId("project-card");
const toastText = () => page.locator("[data-sonner-toast]").allTextContents();
// Only the overview titles its page with the project's name; the list's cards head theirs a level below.
const overviewTitle = (name: string) =>
  page.getByTestId("app-content").getByRole("heading", { level: 1, name, exact: true });

describe("register a repository", () => {
  it("picks a folder, shows a refusal, then registers and opens the overview", async () => {
    await open(
      fixtures([], {
        "plugin:dialog|open": [{ ok: "/home/dev/picked" }],
        "plugin:path|resolve_directory": [{ when: { directory: "Home" }, ok: "/home/dev" }],
        project_register: [
          { when: { params: { path: "/home/dev/nope" } }, err: refusal("path not found or inaccessible: No such file or directory") },
          { when: { params: { path: "/home/dev/plain" } }, err: refusal("not a git repository: could not find repository from '/home/dev/plain'") },
          { when: { params: { path: "/srv/alpha" } }, err: refusal("path must be under user's home directory") },
          {
            when: { params: { path: "/home/dev/beta" } },
            err: { kind: "conflict", message: "conflict: this repository is already registered", details: null },
          },
          // Slow, so a second press arrives while the first registration still runs.
          { when: { params: { path: "/home/dev/alpha" } }, ok: ALPHA, delayMs: 400 },
        ],
      }),
    );
    // The list's own empty state; the sidebar says "No projects yet" as well.
    await page.getByTestId("app-content").getByText("No projects yet").waitFor();
    await page.getByRole("button", { name: "Register a project" }).click();
    await dialog().getByText("Register a local repository").waitFor();
    const field = dialog().getByLabel("Repository path");
    expect(await field.evaluate((el) => el === document.activeElement)).toBe(true);
    const submit = dialog().getByRole("button", { name: "Register project" });
    expect(await submit.isDisabled()).toBe(true);

    await dialog().getByRole("button", { name: "Browse for a repository folder" }).click();
    await expect.poll(() => field.inputValue()).toBe("/home/dev/picked");
    expect((await callsOf("plugin:dialog|open")).map((c) => c.args)).toEqual([
      { options: { directory: true, multiple: false, title: "Repository path" } },
    ]);
    // The empty list stays behind the modal.
    expect(await page.getByTestId("empty-state").count()).toBe(1);
    await shot("projects-register-modal");

    // Blanks alone are no path; around a path they are trimmed before it is sent.
    await field.fill("   ");
    expect(await submit.isDisabled()).toBe(true);
    const alert = dialog().getByRole("alert");
    // Refusals read in our words and name the path sent (`~` is the home folder).
    for (const [typed, shown] of [
      ["  /home/dev/nope \t", "Zelk can't find or open /home/dev/nope. Check the path and try again."],
      ["/home/dev/plain", "/home/dev/plain is not a git repository. Choose the folder that holds its .git."],
      ["/srv/alpha", "/srv/alpha is outside your home folder. Zelk registers repositories inside your home folder only."],
      ["~/beta", "The repository at /home/dev/beta is already registered. Open it from the projects list."],
    ] as const) {
      await field.fill(typed);
      await submit.click();
      await expect.poll(() => alert.textContent()).toBe(`Registration failed${shown}`);
      expect(await field.inputValue()).toBe(typed);
    }
    await shot("projects-register-refused");

    await setReplies(page, "project_list", [{ ok: [ALPHA] }]);
    await field.fill("/home/dev/alpha");
    await submit.dblclick();
    // The overview's own title: the list's card, shown once the list has reloaded, has the name as well.
    await overviewTitle("alpha").waitFor();
    expect(page.url()).toMatch(new RegExp(`#/projects/${ALPHA.id}$`));
    expect(await dialog().count()).toBe(0);
    expect((await callsOf("project_register")).map((c) => c.args)).toEqual([
      { params: { path: "/home/dev/nope" } },
      { params: { path: "/home/dev/plain" } },
      { params: { path: "/srv/alpha" } },
      { params: { path: "/home/dev/beta" } },
      { params: { path: "/home/dev/alpha" } },
    ]);
    const captured = (await callsOf("telemetry_capture")).map((c) => c.args);
    expect(captured).toEqual([
      { event: "project_registered", properties: JSON.stringify({ project_id: ALPHA.id, quick_mode: true }) },
    ]);
    await page.getByText("Run your first Squad").waitFor();
    await shot("project-overview");

    await page.getByRole("button", { name: "Create a Squad" }).first().click();
    // Screens load on first use, so the navigation lands once the board's chunk is in.
    await expect.poll(() => page.url()).toMatch(new RegExp(`#/projects/${ALPHA.id}/squads/new$`));
  });
});

describe("the list", () => {
  it("outlines only the most recent card and opens a project", async () => {
    // Alpha has a squad, beta none: only beta's card says so.
    await open(fixtures([ALPHA, BETA], { squad_list: [{ ok: [{ id: "S1", projectId: ALPHA.id, name: "s", tasks: [] }] }] }));
    await page.getByRole("heading", { name: "Projects" }).waitFor();
    expect(await cards().count()).toBe(2);
    expect(await cards().nth(0).getAttribute("data-most-recent")).toBe("true");
    expect(await cards().nth(1).getAttribute("data-most-recent")).toBeNull();
    expect(await cards().nth(0).textContent()).toContain("Quick Mode");
    expect(await cards().nth(1).textContent()).not.toContain("Quick Mode");
    await expect.poll(() => cards().nth(1).getByTestId("project-activity").textContent()).toBe("No Squads run yet.");
    expect(await cards().nth(0).getByTestId("project-activity").textContent()).toBe("");
    // No card shows a "Default branch" row: no record carries one.
    expect(await page.getByText("Default branch").count()).toBe(0);
    await shot("projects-list");
    await page.getByRole("button", { name: "Open project beta" }).click();
    // The card's own heading says "beta" too: wait for the overview's address and title.
    await expect.poll(() => page.url()).toMatch(new RegExp(`#/projects/${BETA.id}$`));
    await page.getByRole("heading", { level: 1, name: "beta" }).waitFor();
  });
});

describe("the list while the squad list is unknown", () => {
  it("says nothing about squads", async () => {
    await open(fixtures([BETA], { squad_list: [{ err: LOCKED }] }));
    await expect.poll(() => callsOf("squad_list").then((c) => c.length)).toBe(1);
    expect(await cards().first().getByTestId("project-activity").textContent()).toBe("");
  });
});

describe("disconnect", () => {
  it("from a card: a refusal toasts and keeps the dialog; a success closes it and reloads", async () => {
    await open(fixtures([ALPHA, BETA], { project_unregister: [{ err: LOCKED }] }));
    await page.getByRole("button", { name: "Disconnect project alpha" }).click();
    await dialog().getByText("Disconnect this project?").waitFor();
    expect(await dialog().textContent()).toContain(
      "Zelk stops tracking alpha. Your repository and files are not touched.",
    );
    await dialog().getByRole("button", { name: "Disconnect" }).click();
    await expect.poll(toastText).toEqual([expect.stringContaining("Could not disconnect alpha: zelk is busy, try again")]);
    expect(await dialog().count()).toBe(1);
    expect(await dialog().getByRole("button", { name: "Disconnect" }).isDisabled()).toBe(false);
    expect(await callsOf("project_list")).toHaveLength(1);
    await shot("projects-disconnect-refused");

    // A double click on a slow disconnect sends it once.
    await setReplies(page, "project_unregister", [{ ok: null, delayMs: 400 }]);
    await setReplies(page, "project_list", [{ ok: [BETA] }]);
    await dialog().getByRole("button", { name: "Disconnect" }).dblclick();
    await expect.poll(() => dialog().count()).toBe(0);
    await expect.poll(() => cards().count()).toBe(1);
    expect((await callsOf("project_unregister")).map((c) => c.args)).toEqual([
      { projectId: ALPHA.id },
      { projectId: ALPHA.id },
    ]);
    expect(await cards().first().getAttribute("data-most-recent")).toBe("true");
  });

  it("cancel closes the dialog without a call", async () => {
    await open(fixtures([ALPHA]));
    await page.getByRole("button", { name: "Disconnect project alpha" }).click();
    await dialog().getByRole("button", { name: "Cancel" }).click();
    expect(await dialog().count()).toBe(0);
    expect(await callsOf("project_unregister")).toEqual([]);
  });

  it("from the overview: a refusal stays on the page; a success returns to the list", async () => {
    await open(fixtures([ALPHA], { project_unregister: [{ err: LOCKED }] }), `#/projects/${ALPHA.id}`);
    await page.getByRole("heading", { name: "alpha" }).waitFor();
    await page.getByRole("button", { name: "Disconnect project alpha" }).click();
    await dialog().getByRole("button", { name: "Disconnect" }).click();
    await expect.poll(toastText).toEqual([expect.stringContaining("zelk is busy, try again")]);
    expect(await dialog().count()).toBe(1);
    expect(page.url()).toMatch(new RegExp(`#/projects/${ALPHA.id}$`));

    await setReplies(page, "project_unregister", [{ ok: null }]);
    await setReplies(page, "project_list", [{ ok: [] }]);
    const entries = await page.evaluate(() => history.length);
    await dialog().getByRole("button", { name: "Disconnect" }).click();
    // The sidebar says "No projects yet" as soon as the list is empty: wait for the address.
    await expect.poll(() => page.url()).toMatch(/#\/projects$/);
    await page.getByTestId("empty-state").getByText("No projects yet").waitFor();
    // The overview's entry was replaced, not stacked.
    expect(await page.evaluate(() => history.length)).toBe(entries);
  });
});

describe("overview of an unknown id", () => {
  it("with nothing registered shows not-found with a way back", async () => {
    await open(fixtures([]), "#/projects/01NOPE");
    const notFound = page.getByTestId("project-not-found");
    await notFound.waitFor();
    expect(await page.getByText("Loading…").count()).toBe(0);
    await shot("project-not-found");
    await notFound.getByRole("button", { name: "Back" }).click();
    await expect.poll(() => page.url()).toMatch(/#\/projects$/);
  });

  it("with projects registered returns to the list", async () => {
    await open(fixtures([ALPHA]), "#/projects/01NOPE");
    await page.getByRole("heading", { name: "Projects" }).waitFor();
    expect(page.url()).toMatch(/#\/projects$/);
  });
});
