import { beforeEach, describe, expect, it, vi } from "vitest";
import { toast } from "../../app/toast";
import { fake } from "../../test/fakeShell";
import { en } from "../../i18n/dictionaries/en";
import { createTranslator } from "../../i18n";
import { useProjectsStore } from "../../stores/projectsStore";
import { disconnectProject, registerProject, type RegisterText } from "./projectActions";

vi.mock("../../shell", async () => (await import("../../test/fakeShell")).shellModule);
vi.mock("../../app/toast", () => ({ toast: { error: vi.fn() } }));

const GENERIC = "Couldn't register this folder. Make sure it's a git repository.";
const translator = createTranslator({ en: { translation: en } }, "en");
const text: RegisterText = (key, values) => translator.t(`apps.desktop.project_list.${key}`, values);
const refusal = (message: string) => ({
  kind: "validation",
  message: `validation failed on \`path\`: ${message}`,
  details: { field: "path", message },
});

beforeEach(() => {
  fake.reset();
  vi.mocked(toast.error).mockClear();
  useProjectsStore.setState(useProjectsStore.getInitialState(), true);
});

describe("registerProject", () => {
  it.each([
    [
      "a missing path, by our text and the path",
      refusal("path not found or inaccessible: No such file or directory"),
      "Zelk can't find or open /home/dev/x. Check the path and try again.",
    ],
    [
      "a folder that is no repository, by our text and the path",
      refusal("not a git repository: could not find repository from '/home/dev/x'"),
      "/home/dev/x is not a git repository. Choose the folder that holds its .git.",
    ],
    [
      "a repository registered already",
      { kind: "conflict", message: "conflict: this repository is already registered", details: null },
      "The repository at /home/dev/x is already registered. Open it from the projects list.",
    ],
    [
      "a path outside home",
      refusal("path must be under user's home directory"),
      "/home/dev/x is outside your home folder. Zelk registers repositories inside your home folder only.",
    ],
    ["a path with `..`", refusal("path must not contain `..`"), 'Write the path without ".." segments, or pick the folder with Browse…'],
    ["a busy database", { kind: "db", message: "db: database is locked", details: null }, "zelk is busy, try again"],
    ["any other refusal by the generic text", refusal("path is not valid UTF-8: /home/dev/\uFFFD"), GENERIC],
    ["a plain text", "invalid args `params` for command `project_register`: bad", GENERIC],
    ["an empty message", { kind: "io", message: "" }, GENERIC],
    ["no message at all", 42, GENERIC],
  ])("shows %s", async (_name, rejection, shown) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    fake.fail("project_register", rejection);
    await expect(registerProject("/home/dev/x", text)).resolves.toEqual({ ok: false, error: shown });
    expect(fake.commands()).toEqual(["project_register"]);
    // Our own text stands in for the native one, which the console keeps.
    expect(warn).toHaveBeenCalledWith("RegisterProjectModal: project_register refused", rejection);
    warn.mockRestore();
  });

  it.each([
    ["~/code/x", "/home/dev/code/x"],
    ["~", "/home/dev"],
    ["~other/x", "~other/x"],
    ["/srv/~/x", "/srv/~/x"],
  ])("sends %s as %s", async (typed, sent) => {
    fake.answerWith("plugin:path|resolve_directory", (args) => (args.directory === "Home" ? "/home/dev/" : null));
    fake.fail("project_register", refusal("path not found or inaccessible: No such file or directory"));
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    await registerProject(typed, text);
    expect(fake.calls.filter((c) => c.cmd === "project_register")).toEqual([
      { cmd: "project_register", args: { params: { path: sent } } },
    ]);
  });

  it("counts a missing record as a failure", async () => {
    fake.answer("project_register", null);
    await expect(registerProject("/home/dev/x", text)).resolves.toEqual({ ok: false, error: GENERIC });
  });

  it("captures the event and reloads after a registration", async () => {
    const record = { id: "P1", quickModeEnabled: false };
    fake.answer("project_register", record);
    fake.answer("telemetry_capture", null);
    fake.answer("project_list", [record]);
    await expect(registerProject("/home/dev/x", text)).resolves.toEqual({ ok: true, project: record });
    expect(fake.calls).toEqual([
      { cmd: "project_register", args: { params: { path: "/home/dev/x" } } },
      { cmd: "telemetry_capture", args: { event: "project_registered", properties: '{"project_id":"P1","quick_mode":false}' } },
      { cmd: "project_list", args: {} },
    ]);
    expect(useProjectsStore.getState().projects).toEqual([record]);
  });
});

describe("disconnectProject", () => {
  it("toasts a refusal, skips the reload and reports false", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const refusal = { kind: "db", message: "db: database is locked", details: null };
    fake.fail("project_unregister", refusal);
    await expect(disconnectProject("P1", "ProjectListPage", (reason) => `Could not disconnect: ${reason}`)).resolves.toBe(false);
    expect(fake.commands()).toEqual(["project_unregister"]);
    expect(toast.error).toHaveBeenCalledWith("Could not disconnect: zelk is busy, try again");
    expect(warn).toHaveBeenCalledWith("ProjectListPage: project_unregister failed", refusal);
  });

  it("reloads after a disconnect", async () => {
    fake.answer("project_unregister", null);
    fake.answer("project_list", []);
    await expect(disconnectProject("P1", "ProjectOverviewPage", String)).resolves.toBe(true);
    expect(fake.calls).toEqual([
      { cmd: "project_unregister", args: { projectId: "P1" } },
      { cmd: "project_list", args: {} },
    ]);
    expect(toast.error).not.toHaveBeenCalled();
  });
});
