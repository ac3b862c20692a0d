// @vitest-environment happy-dom
import { fireEvent, render, screen } from "@testing-library/react";
import { expect, it, vi } from "vitest";
import { ErrorBoundary, errorDetails } from "./ErrorBoundary";

function Broken(): never {
  throw new TypeError("boom");
}

it("replaces the interface with the error screen and copies name, message and stack", () => {
  const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
  const writeText = vi.fn().mockResolvedValue(undefined);
  Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
  render(
    <ErrorBoundary>
      <Broken />
    </ErrorBoundary>,
  );
  expect(screen.getByRole("alert").textContent).toContain("Something went wrong");
  expect(logged.mock.calls.some(([text]) => text === "error-boundary caught:")).toBe(true);
  fireEvent.click(screen.getByRole("button", { name: "Copy error details" }));
  const copied = writeText.mock.calls[0]?.[0] as string;
  expect(copied.startsWith("TypeError: boom\n")).toBe(true);
  expect(copied.length).toBeGreaterThan("TypeError: boom\n".length);
});

it("writes nothing after the line feed for an error without a stack", () => {
  const error = new Error("plain");
  error.stack = undefined;
  expect(errorDetails(error)).toBe("Error: plain\n");
});
