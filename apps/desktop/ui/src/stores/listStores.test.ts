import { beforeEach, describe, expect, it, vi } from "vitest";
import { fake } from "../test/fakeShell";
import { useProjectsStore } from "./projectsStore";
import { useProvidersStore } from "./providersStore";

vi.mock("../shell", async () => (await import("../test/fakeShell")).shellModule);

// The two stores that load one list follow one rule: store the list as it arrives,
// count an absent result as empty, keep the previous list on failure.
const cases = [
  {
    name: "projectsStore",
    command: "project_list",
    warning: "projects.load: project_list failed",
    load: () => useProjectsStore.getState().load(),
    state: () => ({ list: useProjectsStore.getState().projects, loading: useProjectsStore.getState().loading }),
  },
  {
    name: "providersStore",
    command: "byok_list_providers",
    warning: "byok.load: byok_list_providers failed",
    load: () => useProvidersStore.getState().load(),
    state: () => ({ list: useProvidersStore.getState().providers, loading: useProvidersStore.getState().loading }),
  },
];

beforeEach(() => {
  fake.reset();
  useProjectsStore.setState(useProjectsStore.getInitialState(), true);
  useProvidersStore.setState(useProvidersStore.getInitialState(), true);
});

describe.each(cases)("$name.load", ({ command, warning, load, state }) => {
  it("stores the list unconverted and shows loading meanwhile", async () => {
    const list = [{ id: "b", updatedAt: [2026, 2, 0, 0, 0, 0, 0, 0, 0] }, { id: "a" }];
    const reply = fake.defer(command);
    const pending = load();
    expect(state().loading).toBe(true);
    reply.resolve(list);
    await pending;
    expect(state()).toEqual({ list, loading: false });
    expect(fake.calls).toEqual([{ cmd: command, args: {} }]);
  });

  it("counts an absent result as empty", async () => {
    fake.answer(command, null);
    await load();
    expect(state()).toEqual({ list: [], loading: false });
  });

  it("keeps the previous list and warns on failure", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const list = [{ id: "a" }];
    fake.answer(command, list);
    await load();
    const error = { kind: "db", message: "db: disk I/O error", details: null };
    fake.fail(command, error);
    await expect(load()).resolves.toBeUndefined();
    expect(state()).toEqual({ list, loading: false });
    expect(warn).toHaveBeenCalledWith(warning, error);
  });
});

describe("projectsStore selection", () => {
  it("sets the selected id and the register modal flag", () => {
    useProjectsStore.getState().select("P1");
    useProjectsStore.getState().setRegisterModalOpen(true);
    expect(useProjectsStore.getState()).toMatchObject({ selectedProjectId: "P1", registerModalOpen: true });
  });
});
