import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import {
  browserSession,
  type Fixtures,
  pageSettled,
  projectRecord,
  recordedCalls,
  settingsFixture,
} from "./harness";

const PROJECT_ID = "01JH5Z4W6Q2V8N3K7R9T0M1B2C";
const AT = [2026, 31, 0, 0, 0, 0, 0, 0, 0];
const EMPTY = { byProvider: [], seriesByDay: [], perTask: [], timeRange: "last7_days" };
const FULL = {
  byProvider: [
    { provider: "claude_code", runs: 2, avgDurationMs: 60_000, totalTokensIn: 12_000, totalTokensOut: 3_400,
      totalCostUsdCents: 123_456, totalRetries: 0, hasEstimatedRuns: false },
    { provider: "cursor_cli", runs: 3, avgDurationMs: 1_000, totalTokensIn: 0, totalTokensOut: 0,
      totalCostUsdCents: null, totalRetries: 0, hasEstimatedRuns: true },
  ],
  seriesByDay: [
    { dateLocal: "2026-01-30", provider: "claude_code", costUsdCents: 100_000, runs: 1 },
    { dateLocal: "2026-01-31", provider: "claude_code", costUsdCents: 23_456, runs: 1 },
    { dateLocal: "2026-01-31", provider: "cursor_cli", costUsdCents: null, runs: 3 },
  ],
  perTask: [
    { taskId: "T1", taskName: "Fix login", squadName: "Alpha", squadId: "S1", provider: "claude_code", model: null,
      durationMs: 247_000, tokensIn: 1_200, tokensOut: null, costUsdCents: 23_456, outcome: "merged", recordedAt: AT },
    { taskId: "T2", taskName: "Try cursor", squadName: "Alpha", squadId: "S1", provider: "cursor_cli", model: null,
      durationMs: 3_900_000, tokensIn: null, tokensOut: null, costUsdCents: null, outcome: "cancelled", recordedAt: AT },
  ],
  timeRange: "all_time",
};

const fixtures = (overrides: Fixtures = {}): Fixtures => ({
  settings_get: settingsFixture({ theme: '"light"', lang: '"en"' }),
  project_list: [{ ok: [projectRecord({ id: PROJECT_ID, path: "/r" })] }],
  cost_rollup: [
    { when: { range: "last7_days" }, ok: EMPTY },
    { when: { range: "last30_days" }, err: { kind: "db", message: "db: disk I/O error", details: null } },
    { ok: FULL },
  ],
  telemetry_capture: [{ ok: null }],
  ...overrides,
});

const session = browserSession();
let page: Page;

async function openCost(fx: Fixtures) {
  page = await session.open(fx, {
    colorScheme: "light",
    viewport: { width: 1280, height: 900 },
    at: `#/projects/${PROJECT_ID}/cost`,
  });
  await page.getByTestId("cost-page").waitFor();
}

const rangeSelect = () => page.getByLabel("Time range", { exact: true }).and(page.locator("select"));
const rollups = async () => (await recordedCalls(page)).filter((c) => c.cmd === "cost_rollup").map((c) => c.args.range);
const toast = (text: string) => page.locator("[data-sonner-toast]", { hasText: text });

describe("cost analytics page", () => {
  it("offers the ranges above the empty state, shows a full range, and answers a range seen before from the store", async () => {
    await openCost(fixtures());
    const empty = page.getByTestId("empty-state");
    await empty.waitFor();
    await expect.poll(() => page.getByTestId("cost-title").textContent()).toBe("Cost analytics — repo");
    // The heading says it; the line under it only says what to do.
    expect(await empty.getByRole("heading").textContent()).toBe("No agent runs yet");
    expect((await empty.textContent())!.split("No agent runs yet")).toHaveLength(2);
    expect(await empty.textContent()).toContain("Run a Squad to start tracking costs.");
    expect(await rangeSelect().locator("option").allTextContents()).toEqual([
      "Last 7 days", "Last 30 days", "Last 90 days", "All time",
    ]);

    await rangeSelect().selectOption("all_time");
    await page.getByTestId("cost-table").waitFor();
    expect(await page.getByTestId("cost-total").textContent()).toBe("$1,234.56");
    expect(await page.getByTestId("cost-summary").textContent()).toContain("12,000 tokens in · 3,400 tokens out");
    expect(await page.getByTestId("cost-estimated").textContent()).toBe("3 runs without billable cost (Cursor CLI sessions)");
    expect(await page.getByTestId("cost-chart").locator(".recharts-line").count()).toBe(2);
    const rows = await page.getByTestId("cost-table").locator("tbody tr").evaluateAll((trs) =>
      trs.map((tr) => [...tr.querySelectorAll("td")].slice(0, 7).map((td) => td.textContent)));
    expect(rows).toEqual([
      ["Fix login", "Alpha", "Claude Code", "4:07", "1,200", "$234.56", "Merged"],
      ["Try cursor", "Alpha", "Cursor CLI", "1h 5m", "N/A", "N/A", "Cancelled"],
    ]);

    await rangeSelect().selectOption("last30_days");
    await page.getByRole("alert").getByText("db: disk I/O error").waitFor();

    await rangeSelect().selectOption("last7_days");
    await page.getByTestId("empty-state").waitFor();
    await rangeSelect().selectOption("all_time");
    await page.getByTestId("cost-table").waitFor();
    expect(await rollups()).toEqual(["last7_days", "all_time", "last30_days"]);

    // One view per visit: the first load that yields a dashboard.
    const views = (await recordedCalls(page)).filter((c) => c.cmd === "telemetry_capture");
    expect(views.map((c) => c.args)).toEqual([
      { event: "cost_analytics_viewed", properties: JSON.stringify({ project_id: PROJECT_ID, range: "last7_days" }) },
    ]);
  });

  // The caption names an agent only when every run it counts is that agent's.
  const estimated = (provider: string, runs: number) => ({ ...FULL.byProvider[1], provider, runs });
  it.each([
    ["one Cline run", "en", [FULL.byProvider[0], estimated("cline", 1)], "1 run without billable cost (Cline sessions)"],
    ["Cursor and Cline runs", "en", [estimated("cursor_cli", 2), estimated("cline", 1)], "3 runs without billable cost"],
    ["Cursor and Cline runs in Portuguese", "pt-br", [estimated("cursor_cli", 2), estimated("cline", 1)], "3 execuções sem custo monetário"],
    ["one Ollama run in Portuguese", "pt-br", [estimated("ollama", 1)], "1 execução sem custo monetário (sessões Ollama)"],
  ])("words the estimated-runs caption for %s", async (_name, lang, byProvider, caption) => {
    await openCost(fixtures({
      settings_get: settingsFixture({ theme: '"light"', lang: `"${lang}"` }),
      cost_rollup: [{ ok: { ...FULL, byProvider } }],
    }));
    await expect.poll(() => page.getByTestId("cost-estimated").textContent()).toBe(caption);
  });

  it("draws every day of the range, in the chosen language, with providers by name and whole money labels", async () => {
    // Days relative to the browser's clock, which is this machine's: a run five days ago and
    // one two days ago, nothing in between.
    const day = (back: number) => {
      const d = new Date(Date.now() - back * 86_400_000);
      return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
    };
    const shown = (back: number) => day(back).split("-").reverse().join("/");
    const week = {
      ...FULL,
      byProvider: [{ ...FULL.byProvider[0], totalTokensIn: 1, totalTokensOut: 2_500 }, FULL.byProvider[1]],
      seriesByDay: [
        { dateLocal: day(5), provider: "claude_code", costUsdCents: 123_456_78, runs: 1 },
        { dateLocal: day(2), provider: "open_code", costUsdCents: 990, runs: 1 },
      ],
    };
    await openCost(fixtures({ settings_get: settingsFixture({ theme: '"light"', lang: '"pt-br"' }), cost_rollup: [{ ok: week }] }));
    const chart = page.getByTestId("cost-chart");
    await chart.locator(".recharts-line").first().waitFor();
    expect(await chart.locator(".recharts-legend-item-text").allTextContents()).toEqual(["Claude Code", "OpenCode"]);
    // Every day from a week ago to today is on the axis, as Portuguese writes dates.
    const ticks = await chart.locator(".recharts-xAxis-tick-labels .recharts-cartesian-axis-tick-value").allTextContents();
    expect(ticks).toEqual([7, 6, 5, 4, 3, 2, 1, 0].map(shown));
    // The widest money label ("US$ 123.456,78" and the like) lies inside the chart.
    const clipped = await chart.evaluate((el) => {
      const left = el.getBoundingClientRect().left;
      return [...el.querySelectorAll(".recharts-yAxis-tick-labels .recharts-cartesian-axis-tick-value")]
        .filter((t) => t.getBoundingClientRect().left < left)
        .map((t) => t.textContent);
    });
    expect(clipped).toEqual([]);
    expect(await chart.locator(".recharts-yAxis-tick-labels .recharts-cartesian-axis-tick-value").count()).toBeGreaterThan(2);
    expect(await page.getByTestId("cost-table").locator("tbody tr td").nth(2).textContent()).toBe("Claude Code");
    expect(await page.getByTestId("cost-summary").textContent()).toContain("1 token de entrada · 2.500 tokens de saída");
  });

  it("exports through the save dialog with the default file name, and says so when the export fails", async () => {
    await openCost(
      fixtures({
        cost_rollup: [{ ok: FULL }],
        "plugin:path|resolve_directory": [{ when: { directory: "Home" }, ok: "/home/dev" }],
        "plugin:dialog|save": [{ ok: "/home/dev/costs.csv" }],
        cost_export_csv: [
          { when: { kind: "per_task" }, ok: null },
          { err: { kind: "io", message: "io: permission denied", details: null } },
        ],
      }),
    );
    const button = page.getByRole("button", { name: "Export CSV" });
    await button.click();
    expect(await button.getAttribute("aria-expanded")).toBe("true");
    await page.getByRole("menuitem", { name: "Export per-task table" }).click();
    await toast("Cost CSV exported to /home/dev/costs.csv").waitFor();
    expect(await page.getByRole("menu").count()).toBe(0);

    await button.click();
    await page.getByRole("menuitem", { name: "Export per-provider rollup" }).click();
    await toast("CSV export failed: io: permission denied").waitFor();

    const calls = await recordedCalls(page);
    expect(calls.filter((c) => c.cmd === "plugin:dialog|save").map((c) => c.args)).toEqual([
      // Named in words, in the home folder.
      { options: { defaultPath: "/home/dev/zelk-cost-last-7-days-per-task.csv", filters: [{ name: "CSV", extensions: ["csv"] }] } },
      { options: { defaultPath: "/home/dev/zelk-cost-last-7-days-provider-rollup.csv", filters: [{ name: "CSV", extensions: ["csv"] }] } },
    ]);
    expect(calls.filter((c) => c.cmd === "cost_export_csv").map((c) => c.args)).toEqual([
      { projectId: PROJECT_ID, range: "last7_days", targetPath: "/home/dev/costs.csv", kind: "per_task" },
      { projectId: PROJECT_ID, range: "last7_days", targetPath: "/home/dev/costs.csv", kind: "provider_rollup" },
    ]);
  });

  it("works the export menu by keyboard: arrows, Home and End move, Escape and Tab and a click outside close", async () => {
    await openCost(
      fixtures({
        cost_rollup: [{ ok: FULL }],
        "plugin:path|resolve_directory": [{ when: { directory: "Home" }, ok: "/home/dev" }],
        "plugin:dialog|save": [{ ok: "/home/dev/zelk-cost-last-7-days-per-task.csv" }],
        cost_export_csv: [{ ok: null }],
      }),
    );
    const button = page.getByRole("button", { name: "Export CSV" });
    const focused = () => page.evaluate(() => document.activeElement?.textContent ?? null);
    const menu = page.getByRole("menu", { name: "Export CSV" });
    const ROLLUP = "Export per-provider rollup";
    const PER_TASK = "Export per-task table";

    await button.focus();
    await page.keyboard.press("Enter");
    await menu.waitFor();
    expect(await button.getAttribute("aria-expanded")).toBe("true");
    await expect.poll(focused).toBe(ROLLUP);
    // Each key from the item before it; the arrows wrap around.
    for (const [key, item] of [
      ["ArrowDown", PER_TASK],
      ["ArrowDown", ROLLUP],
      ["ArrowUp", PER_TASK],
      ["Home", ROLLUP],
      ["End", PER_TASK],
    ] as const) {
      await page.keyboard.press(key);
      expect([key, await focused()]).toEqual([key, item]);
    }
    await page.keyboard.press("Escape");
    await menu.waitFor({ state: "detached" });
    expect(await focused()).toBe("Export CSV");
    expect(await button.getAttribute("aria-expanded")).toBe("false");

    // ArrowUp on the button opens at the last item; Tab leaves and closes.
    await page.keyboard.press("ArrowUp");
    await menu.waitFor();
    await expect.poll(focused).toBe(PER_TASK);
    await page.keyboard.press("Tab");
    await menu.waitFor({ state: "detached" });

    // A click outside closes it.
    await button.click();
    await menu.waitFor();
    await page.locator("h1").click();
    await menu.waitFor({ state: "detached" });

    // Choosing by keyboard exports, names the saved file, and gives the focus back to the button.
    await button.focus();
    await page.keyboard.press("ArrowDown");
    await expect.poll(focused).toBe(ROLLUP);
    await page.keyboard.press("End");
    await page.keyboard.press("Enter");
    await toast("Cost CSV exported to /home/dev/zelk-cost-last-7-days-per-task.csv").waitFor();
    expect(await focused()).toBe("Export CSV");
    expect((await recordedCalls(page)).filter((c) => c.cmd === "cost_export_csv").map((c) => c.args.kind)).toEqual(["per_task"]);
  });

  it("stays silent when the save dialog is cancelled", async () => {
    await openCost(fixtures({ cost_rollup: [{ ok: FULL }], "plugin:dialog|save": [{ ok: null }] }));
    await page.getByRole("button", { name: "Export CSV" }).click();
    await page.getByRole("menuitem", { name: "Export per-task table" }).click();
    await expect.poll(async () => (await recordedCalls(page)).some((c) => c.cmd === "plugin:dialog|save")).toBe(true);
    await pageSettled(page);
    expect(await page.locator("[data-sonner-toast]").count()).toBe(0);
    expect((await recordedCalls(page)).some((c) => c.cmd === "cost_export_csv")).toBe(false);
    expect(await page.getByRole("menu").count()).toBe(0);
  });
});
