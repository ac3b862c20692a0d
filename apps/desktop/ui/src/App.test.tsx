// @vitest-environment happy-dom
import { render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { fake } from "./test/fakeShell";

vi.mock("./shell", async () => (await import("./test/fakeShell")).shellModule);
// The dictionaries cannot switch: boot must still finish and show the frame.
vi.mock("./i18n", async (importOriginal) => ({
  ...(await importOriginal<typeof import("./i18n")>()),
  changeLanguage: () => Promise.reject(new Error("language switch failed")),
}));

beforeEach(() => {
  fake.reset();
  window.location.hash = "";
  fake.answerWith("settings_get", ({ key }) => (key === "lang" ? '"pt-br"' : null));
  fake.answer("project_list", []);
});

afterEach(() => vi.restoreAllMocks());

it("completes boot when the language switch fails, and logs it", async () => {
  const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  const { App } = await import("./App");
  const { container } = render(<App />);
  // The first screen is a chunk of its own: on a busy machine its import takes a while.
  await waitFor(() => expect(window.location.hash).toBe("#/onboarding"), { timeout: 5000 });
  await waitFor(() => expect(container.childElementCount).toBeGreaterThan(0), { timeout: 5000 });
  expect(errors.mock.calls.some(([text]) => text === "App: hydrate failed")).toBe(true);
  expect(screen.queryByTestId("app-layout")).toBeNull();
});
