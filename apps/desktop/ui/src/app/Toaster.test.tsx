// @vitest-environment happy-dom
import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";

// Each case starts from a page that has not asked for the toast area yet.
beforeEach(() => {
  vi.resetModules();
});

afterEach(async () => {
  cleanup();
  vi.doUnmock("./ToastArea");
  // The library's own list outlives the modules reset above: clear it for the next case.
  (await import("sonner")).toast.dismiss();
});

const shownToasts = () =>
  [...document.querySelectorAll("[data-sonner-toast]")].map((node) => [
    node.getAttribute("data-type"),
    node.querySelector("[data-title]")?.textContent,
  ]);

async function loadFrame() {
  await import("../i18n");
  const { toast } = await import("./toast");
  const { Toaster } = await import("./Toaster");
  return { toast, Toaster };
}

it.each([
  ["before the frame mounts", true],
  ["after the frame mounted", false],
])("shows every toast raised %s and while the area loads, in order, then later ones", async (_when, early) => {
  const { toast, Toaster } = await loadFrame();
  if (early) toast.error("first");
  const { container } = render(<Toaster />);
  if (!early) {
    // Nothing of the toast library is on the page until the first toast.
    expect(container.childElementCount).toBe(0);
    expect(document.querySelector("[data-sonner-toaster]")).toBeNull();
    act(() => toast.error("first"));
  }
  act(() => toast.success("second"));
  toast.info("third");
  await waitFor(() => expect(shownToasts()).toHaveLength(3), { timeout: 5000 });
  // The newest toast sits on top of the stack, the first one at the bottom.
  expect(shownToasts()).toEqual([
    ["info", "third"],
    ["success", "second"],
    ["error", "first"],
  ]);
  expect(screen.getByRole("region", { name: /^Notifications/ })).toBeTruthy();

  toast.error("fourth");
  await waitFor(() => expect(shownToasts()[0]).toEqual(["error", "fourth"]), { timeout: 5000 });
  expect(shownToasts()).toHaveLength(4);
});

it("keeps the page rendering when the toast area cannot load, and logs the toasts instead", async () => {
  vi.doMock("./ToastArea", () => {
    throw new Error("chunk gone");
  });
  const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
  const infos = vi.spyOn(console, "info").mockImplementation(() => undefined);
  const { toast, Toaster } = await loadFrame();
  const { ErrorBoundary } = await import("./ErrorBoundary");
  render(
    <ErrorBoundary>
      <p>the page</p>
      <Toaster />
    </ErrorBoundary>,
  );

  act(() => toast.error("lost chunk"));
  await waitFor(() => expect(errors.mock.calls).toContainEqual(["toast not shown:", "lost chunk"]), { timeout: 5000 });
  expect(errors.mock.calls.some(([text]) => text === "toast area failed to load:")).toBe(true);
  expect(screen.getByText("the page")).toBeTruthy();
  expect(screen.queryByTestId("error-boundary")).toBeNull();
  expect(document.querySelector("[data-sonner-toaster]")).toBeNull();

  // A later toast neither throws nor waits on the failed load.
  toast.success("later");
  await waitFor(() => expect(infos.mock.calls).toContainEqual(["toast not shown:", "later"]));
});
