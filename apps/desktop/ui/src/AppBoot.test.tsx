// @vitest-environment happy-dom
import { render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { App } from "./App";
import { i18n } from "./i18n";
import { useProjectsStore } from "./stores/projectsStore";
import { useUiStore } from "./stores/uiStore";
import { fake } from "./test/fakeShell";

vi.mock("./shell", async () => (await import("./test/fakeShell")).shellModule);

const PROJECT = {
  id: "01JH5Z4W6Q2V8N3K7R9T0M1B2C",
  name: "repo",
  path: "/home/dev/repo",
  gitProvider: null,
  gitOwner: null,
  gitRepo: null,
  branchProtectionEnabled: false,
  quickModeEnabled: false,
  createdAt: [2026, 1, 1, 0, 0, 0, 0, 0, 0],
  updatedAt: [2026, 1, 1, 0, 0, 0, 0, 0, 0],
};

/** The test ids of what #root shows at its top level, in the order they appeared. */
function watchScreens(container: HTMLElement): string[] {
  const seen: string[] = [];
  const note = () => {
    const id = container.querySelector("[data-testid]")?.getAttribute("data-testid");
    if (id && seen[seen.length - 1] !== id) seen.push(id);
  };
  new MutationObserver(note).observe(container, { childList: true, subtree: true });
  note();
  return seen;
}

beforeEach(async () => {
  fake.reset();
  window.location.hash = "";
  useUiStore.setState({ hydrated: false, theme: "system", locale: "en" });
  useProjectsStore.setState({ projects: [], selectedProjectId: null });
  await i18n.changeLanguage("en");
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

afterEach(() => vi.restoreAllMocks());

it("draws the boot surface at once and sends the four boot reads together", async () => {
  const settings = fake.defer("settings_get");
  const projects = fake.defer("project_list");
  render(<App />);
  expect(screen.getByTestId("boot-surface").textContent).toBe("Zelk");
  // Every read is out before any answer has come back.
  await waitFor(() => expect(fake.commands()).toHaveLength(4));
  expect(fake.calls).toEqual([
    { cmd: "settings_get", args: { key: "theme" } },
    { cmd: "settings_get", args: { key: "lang" } },
    { cmd: "project_list", args: {} },
    { cmd: "settings_get", args: { key: "onboarding_completed" } },
  ]);
  settings.resolve(null);
  await new Promise((r) => setTimeout(r, 20));
  // The projects are still unknown: the first screen is not decided yet.
  expect(screen.getByTestId("boot-surface")).toBeTruthy();
  expect(window.location.hash).toBe("");
  projects.resolve([]);
  await waitFor(() => expect(screen.queryByTestId("boot-surface")).toBeNull(), { timeout: 3000 });
  expect(window.location.hash).toBe("#/onboarding");
  await screen.findByTestId("onboarding", undefined, { timeout: 3000 });
});

it.each([
  ["no project: onboarding", [], "onboarding", "#/onboarding"],
  ["one project: the frame", [PROJECT], "app-layout", "#/projects"],
])("goes from the boot surface straight to the first screen in the stored language (%s)", async (_, list, first, hash) => {
  fake.answerWith("settings_get", ({ key }) => (key === "lang" ? '"pt-br"' : key === "theme" ? '"dark"' : null));
  const projects = fake.defer("project_list");
  for (const cmd of ["air_gapped_is_active", "air_gapped_allowed_hosts", "telemetry_queue_size", "cloud_sync_status"]) {
    fake.answer(cmd, cmd === "air_gapped_allowed_hosts" ? [] : cmd === "cloud_sync_status" ? null : 0);
  }
  const { container } = render(<App />);
  const seen = watchScreens(container);
  await new Promise((r) => setTimeout(r, 20));
  projects.resolve(list);
  // Within this render: an earlier test's screen may still be in the document.
  await within(container).findByTestId(first, undefined, { timeout: 3000 });
  await new Promise((r) => setTimeout(r, 0));  // the observer's last records
  expect(seen).toEqual(["boot-surface", first]);
  expect(window.location.hash).toBe(hash);
  // Theme and language were in place before the first screen was drawn.
  expect(useUiStore.getState().theme).toBe("dark");
  expect(document.documentElement.lang).toBe("pt-BR");
});
