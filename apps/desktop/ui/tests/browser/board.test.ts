import type { Locator, Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import {
  browserSession,
  emitNative,
  type Fixtures,
  projectRecord,
  recordedCalls,
  settingsFixture,
  shotIfAsked,
} from "./harness";

const PROJECT_ID = "01JH5Z4W6Q2V8N3K7R9T0M1B2C";
const SQUAD_ID = "01JH60000000000000000SQAD0";
const AT = [2026, 31, 0, 0, 0, 0, 0, 0, 0];

const nativeTask = (id: string, name: string, status: string, kanbanColumn: string, position: number) => ({
  id, squadId: SQUAD_ID, name, prompt: "p", provider: "claude_code", worktreePath: `/w/${id}`,
  worktreeBranch: `zelk/${id}`, status, position, kanbanColumn, createdAt: AT, updatedAt: AT,
});

const SQUAD = {
  id: SQUAD_ID, projectId: PROJECT_ID, name: "Release squad", status: "running", sourceBranch: "main",
  createdAt: AT, startedAt: AT, completedAt: null,
  tasks: [
    nativeTask("01JH6000000000000000TASK01", "Refuse me", "pending", "pending", 0),
    nativeTask("01JH6000000000000000TASK02", "Move me", "pending", "pending", 1),
    nativeTask("01JH6000000000000000TASK03", "Build it", "running", "running", 2),
    nativeTask("01JH6000000000000000TASK04", "Check it", "awaiting_review", "awaiting_review", 3),
  ],
};
const [REFUSED, MOVABLE, RUNNING] = SQUAD.tasks;

const notImplemented = (what: string) => ({ kind: "not_implemented", message: `not implemented yet: ${what}`, details: null });

const fixtures: Fixtures = {
  settings_get: settingsFixture({ theme: '"light"', lang: '"en"' }),
  project_list: [{ ok: [projectRecord({ id: PROJECT_ID, path: "/r" })] }],
  squad_get: [
    { when: { id: SQUAD_ID }, ok: SQUAD },
    { err: { kind: "validation", message: "validation failed on `squad_id`: no squad with id 01JH60000000000000000MSNG0",
      details: { field: "squad_id", message: "no squad with id 01JH60000000000000000MSNG0" } } },
  ],
  task_set_column: [
    { when: { id: MOVABLE!.id }, ok: null },
    // A refusal of another kind than "not supported yet": trying again may help.
    { when: { id: RUNNING!.id }, err: { kind: "db", message: "db: database is locked", details: null } },
    { err: notImplemented("moving a task between columns") },
  ],
  task_attach_stream: [{ ok: null }],
  task_pause: [{ err: notImplemented("pausing a task") }],
  // As the native supervisor refuses a task it runs no job for.
  task_cancel: [{ err: { kind: "core", message: "core: validation failed for task_id: no running task with that id", details: null } }],
  "plugin:channel|close": [{ ok: null }],
};

const session = browserSession();
let page: Page;

async function openBoard(squadId = SQUAD_ID, fx: Fixtures = fixtures, viewport = { width: 1400, height: 900 }) {
  page = await session.open(fx, {
    colorScheme: "light",
    viewport,
    at: `#/projects/${PROJECT_ID}/squads/${squadId}`,
  });
  await page.getByTestId("squad-board").waitFor();
}

const focusedTaskId = () => page.evaluate(() => document.activeElement?.getAttribute("data-task-id") ?? null);
// What dnd-kit's live region last said to a screen reader, and everything it said since `listen`.
const announced = () => page.evaluate(() => document.querySelector('[id^="DndLiveRegion"]')?.textContent ?? "");
const listen = () =>
  page.evaluate(() => {
    const said: string[] = [];
    (window as unknown as { __said: string[] }).__said = said;
    new MutationObserver(() => said.push(document.querySelector('[id^="DndLiveRegion"]')?.textContent ?? "")).observe(
      document.body,
      { subtree: true, childList: true, characterData: true },
    );
  });
const saidSoFar = () => page.evaluate(() => (window as unknown as { __said: string[] }).__said);

const column = (key: string) => page.locator(`[data-column="${key}"]`);
// A card is named by its title and status.
const card = (name: string) => page.getByRole("button", { name: new RegExp(`^Task ${name}, `) });
const cardNames = (key: string) => column(key).locator("h3").allTextContents();
const toast = (text: string) => page.locator("[data-sonner-toast]", { hasText: text });

async function center(locator: Locator) {
  const box = (await locator.boundingBox())!;
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

/**
 * Moves a picked-up card by an arrow key until the target column is highlighted. The
 * keyboard sensor starts listening a moment after the pick-up and drops a key pressed
 * before that; a key it heard highlights its target at once.
 */
async function keyMove(key: string, target: string) {
  const highlighted = page.locator(`[data-column="${target}"][data-drop-target]`);
  for (let attempt = 0; attempt < 3; attempt++) {
    await page.keyboard.press(key);
    if (await highlighted.waitFor({ timeout: 2_000 }).then(() => true, () => false)) return;
  }
  throw new Error(`the ${key} key did not take the card to ${target}`);
}

async function pointerDrag(from: Locator, to: Locator) {
  const a = await center(from);
  const b = await center(to);
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  await page.mouse.move(a.x + 8, a.y, { steps: 2 });
  await page.mouse.move(b.x, b.y, { steps: 12 });
  await page.mouse.up();
}

describe("squad board", () => {
  it("loads the squad's tasks into their columns", async () => {
    await openBoard();
    await expect.poll(() => cardNames("pending")).toEqual(["Refuse me", "Move me"]);
    expect(await cardNames("running")).toEqual(["Build it"]);
    expect(await cardNames("awaiting_review")).toEqual(["Check it"]);
    expect(await cardNames("done")).toEqual([]);
    expect(await page.locator("h1").allTextContents()).toContain("Release squad");
    expect(await page.getByTestId("squad-status").textContent()).toBe("Status: Running");
    expect(await column("done").getByTestId("column-count").textContent()).toBe("No tasks");
    expect(await column("running").getByTestId("column-count").textContent()).toBe("1 task");
    expect(await column("pending").getByTestId("column-count").textContent()).toBe("2 tasks");
    expect(await card("Build it").getByTestId("card-running").textContent()).toBe("Running · 0:00");
    expect(await card("Check it").textContent()).toContain("Awaiting review");

    // A status event changes the card where it is; a malformed one is ignored.
    await emitNative(page, "task:status", { task_id: 7, status: "running" });
    await emitNative(page, "task:status", { task_id: REFUSED!.id, status: "running" });
    await expect.poll(() => card("Refuse me").getByTestId("card-running").count()).toBe(1);
    expect(await cardNames("pending")).toEqual(["Refuse me", "Move me"]);
    expect(await page.getByRole("button", { name: "Cancel task Refuse me" }).count()).toBe(1);
  });

  it("puts a card dragged by pointer back with a toast when the move is refused, and keeps an accepted move", async () => {
    await openBoard();
    await card("Refuse me").waitFor();
    await pointerDrag(card("Refuse me"), column("done"));
    await toast("Moving cards between columns is not supported yet.").waitFor();
    await expect.poll(() => cardNames("pending")).toEqual(["Refuse me", "Move me"]);
    expect(await cardNames("done")).toEqual([]);

    // Dropped on a card, the card joins that card's column.
    await pointerDrag(card("Move me"), card("Check it"));
    // Store order holds inside a column.
    await expect.poll(() => cardNames("awaiting_review")).toEqual(["Move me", "Check it"]);
    const moves = (await recordedCalls(page)).filter((c) => c.cmd === "task_set_column");
    expect(moves.map((c) => c.args)).toEqual([
      { id: REFUSED!.id, column: "done" },
      { id: MOVABLE!.id, column: "awaiting_review" },
    ]);
  });

  it("moves a card by keyboard and reverts it when refused; a click does not leave the board", async () => {
    await openBoard();
    const url = page.url();
    await card("Refuse me").click();
    expect(page.url()).toBe(url);

    await card("Refuse me").focus();
    await page.keyboard.press("Space");
    // The sensor listens for the arrows once the card is picked up.
    await page.locator('[aria-pressed="true"]').waitFor();
    await keyMove("ArrowRight", "running");
    await page.keyboard.press("Space");
    await toast("Moving cards between columns is not supported yet.").waitFor();
    await expect.poll(() => cardNames("pending")).toEqual(["Refuse me", "Move me"]);
    const moves = (await recordedCalls(page)).filter((c) => c.cmd === "task_set_column");
    expect(moves.map((c) => c.args)).toEqual([{ id: REFUSED!.id, column: "running" }]);
    // The card came back to its column, and so did the focus; the announcement names task and column.
    await expect.poll(focusedTaskId).toBe(REFUSED!.id);
    expect(await announced()).toBe("Task Refuse me was dropped in the column Running.");

    // An accepted move keeps the card, focused, in its new column.
    await card("Move me").focus();
    await listen();
    await page.keyboard.press("Enter");
    await page.locator('[aria-pressed="true"]').waitFor();
    await expect.poll(saidSoFar).toContain("Picked up task Move me.");
    await keyMove("ArrowRight", "running");
    await page.keyboard.press("Enter");
    // Store order holds: the moved card was listed before the running one.
    await expect.poll(() => cardNames("running")).toEqual(["Move me", "Build it"]);
    await expect.poll(focusedTaskId).toBe(MOVABLE!.id);
    await expect.poll(saidSoFar).toContain("Task Move me was dropped in the column Running.");
    expect((await saidSoFar()).filter((text) => text.includes(MOVABLE!.id))).toEqual([]);
  });

  it("fits its four columns in a 1280 px window with the sidebar open, and speaks Portuguese", async () => {
    await openBoard(SQUAD_ID, { ...fixtures, settings_get: settingsFixture({ theme: '"light"', lang: '"pt-br"' }) }, {
      width: 1280,
      height: 800,
    });
    await page.getByRole("button", { name: "Tarefa Refuse me, Pendente" }).waitFor();
    const fit = await page.evaluate(() => {
      const board = document.querySelector('[role="list"]')!;
      const scroller = board.parentElement!.parentElement!;
      return {
        columns: [...document.querySelectorAll("[data-column]")].map((c) => {
          const r = c.getBoundingClientRect();
          return { top: Math.round(r.top), right: Math.round(r.right), width: Math.round(r.width) };
        }),
        sideways: board.parentElement!.scrollWidth > board.parentElement!.clientWidth,
        area: Math.round(scroller.getBoundingClientRect().right),
      };
    });
    expect(fit.sideways).toBe(false);
    expect(fit.columns).toHaveLength(4);
    // One row of four, none past the content area, none narrower than a card's minimum.
    expect(new Set(fit.columns.map((c) => c.top)).size).toBe(1);
    for (const c of fit.columns) {
      expect(c.right).toBeLessThanOrEqual(fit.area);
      expect(c.width).toBeGreaterThanOrEqual(224);
    }
    expect(await page.getByTestId("squad-status").textContent()).toBe("Status: Em execução");
    expect(await column("done").getByTestId("column-count").textContent()).toBe("Nenhuma tarefa");
    const instructions = await page.evaluate(() => document.querySelector('[id^="DndDescribedBy"]')?.textContent ?? "");
    expect(instructions).toContain("Para pegar uma tarefa");
  });

  it.each(["light", "dark"] as const)(
    "at 1280x800 (%s) shows long titles on two lines, whole on focus, and a dragged copy over the highlighted column",
    async (theme) => {
      const LONG = [
        "Write the parser for the configuration file and report every syntax error with its line",
        "Add the command-line flags for verbose output and machine-readable JSON",
      ];
      const squad = {
        ...SQUAD,
        tasks: [
          nativeTask("01JH6000000000000000TASK01", LONG[0]!, "pending", "pending", 0),
          nativeTask("01JH6000000000000000TASK03", LONG[1]!, "running", "running", 1),
          ...SQUAD.tasks.slice(3),
        ],
      };
      await openBoard(
        SQUAD_ID,
        { ...fixtures, settings_get: settingsFixture({ theme: `"${theme}"`, lang: '"en"' }), squad_get: [{ ok: squad }] },
        { width: 1280, height: 800 },
      );
      const title = card(LONG[0]!).locator("h3");
      await title.waitFor();
      const lines = () =>
        title.evaluate((h) => ({
          lines: Math.round(h.clientHeight / parseFloat(getComputedStyle(h).lineHeight)),
          cut: h.scrollHeight > h.clientHeight + 1,
        }));
      // Two lines, the rest cut; the whole title in the hover text and the accessible name.
      expect(await lines()).toEqual({ lines: 2, cut: true });
      expect(await title.textContent()).toBe(LONG[0]);
      expect(await title.getAttribute("title")).toBe(LONG[0]);
      expect(await card(LONG[0]!).getAttribute("aria-label")).toBe(`Task ${LONG[0]}, Pending`);
      expect(await card(LONG[1]!).getAttribute("aria-label")).toBe(`Task ${LONG[1]}, Running`);

      // The keyboard focus shows the whole title.
      await page.locator("h1").first().click();
      await page.keyboard.press("Tab");
      await card(LONG[0]!).focus();
      await expect.poll(lines).toMatchObject({ cut: false });
      expect((await lines()).lines).toBeGreaterThan(2);

      // A pointer drag in progress: a copy of the card under the pointer, the column under it highlighted.
      const from = await center(card(LONG[0]!).locator("h3"));
      const to = await center(column("done"));
      await page.mouse.move(from.x, from.y);
      await page.mouse.down();
      await page.mouse.move(from.x + 8, from.y, { steps: 2 });
      await page.mouse.move(to.x, to.y, { steps: 12 });
      const overlay = page.getByTestId("drag-overlay");
      await overlay.waitFor();
      await page.locator('[data-column="done"][data-drop-target]').waitFor();
      const box = (await overlay.boundingBox())!;
      expect(to.x).toBeGreaterThan(box.x);
      expect(to.x).toBeLessThan(box.x + box.width);
      expect(to.y).toBeGreaterThan(box.y);
      expect(to.y).toBeLessThan(box.y + box.height);
      expect(await overlay.textContent()).toContain(LONG[0]);
      expect(await page.locator("[data-drop-target]").count()).toBe(1);
      await shotIfAsked(page, `board-1280-${theme}-dragging`);
      await page.mouse.up();
      const refusal = toast("Moving cards between columns is not supported yet.");
      await refusal.waitFor();
      // An error toast speaks in the theme's destructive colour.
      const tone = await refusal.evaluate((el) => {
        const probe = document.createElement("span");
        probe.style.color = "hsl(var(--destructive))";
        document.body.append(probe);
        const want = getComputedStyle(probe).color;
        probe.remove();
        return { got: getComputedStyle(el).color, want };
      });
      expect(tone.got).toBe(tone.want);
      expect(await overlay.count()).toBe(0);
      expect(await page.locator("[data-drop-target]").count()).toBe(0);

      // A keyboard move highlights its target column; Escape ends it.
      await card(LONG[1]!).focus();
      await page.keyboard.press("Space");
      await page.locator('[aria-pressed="true"]').waitFor();
      await keyMove("ArrowRight", "awaiting_review");
      await overlay.waitFor();
      await shotIfAsked(page, `board-1280-${theme}-keyboard-move`);
      await page.keyboard.press("Escape");
      await expect.poll(() => page.locator("[data-drop-target]").count()).toBe(0);
      expect(await overlay.count()).toBe(0);
    },
  );

  it("shows a stream's latest line, cancel's error, and closes the streams when the board goes", async () => {
    await openBoard();
    await card("Build it").waitFor();
    const attach = async () => (await recordedCalls(page)).filter((c) => c.cmd === "task_attach_stream");
    await expect.poll(async () => (await attach()).length).toBeGreaterThanOrEqual(4);
    const channels = new Map((await attach()).map((c) => [c.args.taskId as string, (c.args.onChunk as { __zelkChannel: number }).__zelkChannel]));
    const send = (channel: number, message: unknown) =>
      page.evaluate(([c, m]) => (window as unknown as { __ZELK_FAKE__: { send: (c: unknown, m: unknown) => void } }).__ZELK_FAKE__.send(c, m), [channel, message] as const);

    await send(channels.get(RUNNING!.id)!, { kind: "bytes", seq: 1, data: "compiling\nall 12 tests pass\n" });
    await expect.poll(() => card("Build it").getByTestId("card-latest").textContent()).toBe("Latest: all 12 tests pass");
    await send(channels.get(RUNNING!.id)!, { kind: "bytes", seq: 2, data: "  \n\n" });
    await send(channels.get(RUNNING!.id)!, { kind: "truncated", dropped: 3 });
    expect(await card("Build it").getByTestId("card-latest").textContent()).toBe("Latest: all 12 tests pass");

    // A move mounts the card afresh in the other column (and back): its line stays.
    await pointerDrag(card("Build it").locator("h3"), column("done"));
    await toast("Could not move task. Please try again.").waitFor();
    await expect.poll(() => cardNames("running")).toEqual(["Build it"]);
    expect(await card("Build it").getByTestId("card-latest").textContent()).toBe("Latest: all 12 tests pass");

    // Pause is not supported, so Cancel is the only control, and only on the running card.
    expect(await page.getByRole("button", { name: /^(Pause|Resume) task/ }).count()).toBe(0);
    expect(await page.getByRole("button", { name: /^Cancel task/ }).count()).toBe(1);
    await page.getByRole("button", { name: "Cancel task Build it" }).click();
    // Our own words for the refusal; the native text names internals and stays in the console.
    await toast("Build it is not running, so there is nothing to cancel.").waitFor();
    expect(await page.locator("[data-sonner-toast]").allTextContents()).not.toContainEqual(expect.stringContaining("task_id"));

    await page.evaluate(() => (window.location.hash = "/settings"));
    await expect
      .poll(async () => (await recordedCalls(page)).filter((c) => c.cmd === "plugin:channel|close").map((c) => c.args.id))
      .toEqual(expect.arrayContaining([...channels.values()]));
  });

  // An address that names no squad says so in its heading, never by the raw id.
  it.each([
    ["the address of Create a Squad", "new", "New Squad", "Squads can't be created from this window yet.", false],
    ["an id that is no ULID", "s1", "Squad not found", "No Squad has this address. It may have been removed.", false],
    ["a ULID the native side knows no squad for", "01JH60000000000000000MSNG0", "Squad not found", "No Squad has this address. It may have been removed.", true],
  ] as const)("%s", async (_name, squadId, heading, body, asked) => {
    await openBoard(squadId);
    await page.getByTestId("squad-absent").getByText(body).waitFor();
    expect(await page.locator("h1").allTextContents()).toEqual([heading]);
    expect(await page.getByTestId("squad-board").textContent()).not.toContain(squadId);
    expect(await page.getByText("Squad ready. Tasks will appear here as agents start.").count()).toBe(0);
    expect(await page.getByTestId("squad-status").count()).toBe(0);
    expect((await recordedCalls(page)).some((c) => c.cmd === "squad_get")).toBe(asked);
    expect(await page.locator("[data-sonner-toast]").count()).toBe(0);
    await shotIfAsked(page, `board-absent-${squadId}`);
  });
});
