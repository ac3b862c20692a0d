import { beforeEach, describe, expect, it, vi } from "vitest";
import { toast } from "../../app/toast";
import { fake } from "../../test/fakeShell";
import { useProjectsStore } from "../../stores/projectsStore";
import { disconnectProject, registerProject } from "./projectActions";

vi.mock("../../shell", async () => (await import("../../test/fakeShell")).shellModule);
vi.mock("../../app/toast", () => ({ toast: { error: vi.fn() } }));

const GENERIC = "Couldn't register this folder. Make sure it's a git repository.";

beforeEach(() => {
  fake.reset();
  vi.mocked(toast.error).mockClear();
  useProjectsStore.setState(useProjectsStore.getInitialState(), true);
});

describe("registerProject", () => {
  it.each([
    ["a command error", { kind: "validation", message: "validation failed on `path`: not a git repository" }, "validation failed on `path`: not a git repository"],
    ["a plain text", "invalid args `params` for command `project_register`: bad", "invalid args `params` for command `project_register`: bad"],
    ["an empty message", { kind: "io", message: "" }, GENERIC],
    ["no message at all", 42, GENERIC],
  ])("shows %s as its text", async (_name, rejection, text) => {
    fake.fail("project_register", rejection);
    await expect(registerProject("/home/dev/x", GENERIC)).resolves.toEqual({ ok: false, error: text });
    expect(fake.commands()).toEqual(["project_register"]);
  });

  it("counts a missing record as a failure", async () => {
    fake.answer("project_register", null);
    await expect(registerProject("/home/dev/x", GENERIC)).resolves.toEqual({ ok: false, error: GENERIC });
  });

  it("captures the event and reloads after a registration", async () => {
    const record = { id: "P1", quickModeEnabled: false };
    fake.answer("project_register", record);
    fake.answer("telemetry_capture", null);
    fake.answer("project_list", [record]);
    await expect(registerProject("  /home/dev/x ", GENERIC)).resolves.toEqual({ ok: true, project: record });
    expect(fake.calls).toEqual([
      { cmd: "project_register", args: { params: { path: "  /home/dev/x " } } },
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
    await expect(disconnectProject("P1", "ProjectListPage")).resolves.toBe(false);
    expect(fake.commands()).toEqual(["project_unregister"]);
    expect(toast.error).toHaveBeenCalledWith("db: database is locked");
    expect(warn).toHaveBeenCalledWith("ProjectListPage: project_unregister failed", refusal);
  });

  it("reloads after a disconnect", async () => {
    fake.answer("project_unregister", null);
    fake.answer("project_list", []);
    await expect(disconnectProject("P1", "ProjectOverviewPage")).resolves.toBe(true);
    expect(fake.calls).toEqual([
      { cmd: "project_unregister", args: { projectId: "P1" } },
      { cmd: "project_list", args: {} },
    ]);
    expect(toast.error).not.toHaveBeenCalled();
  });
});
