// @vitest-environment happy-dom
import { fireEvent, render, within } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { useOnboardingStore, type OnboardingStep } from "../../stores/onboardingStore";
import { fake } from "../../test/fakeShell";
import { OnboardingPage } from "./OnboardingPage";

vi.mock("../../shell", async () => (await import("../../test/fakeShell")).shellModule);

function open(step: OnboardingStep) {
  useOnboardingStore.getState().reset();
  useOnboardingStore.setState({ currentStep: step });
  const router = createMemoryRouter([{ path: "/", element: <OnboardingPage /> }]);
  return within(render(<RouterProvider router={router} />).container);
}

beforeEach(() => {
  fake.reset();
  // The later steps' own reads are not under test here.
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

afterEach(() => vi.restoreAllMocks());

it("leaves the language step only once step 2 can be drawn: the card is never without a step", async () => {
  const page = open(1);
  const card = page.getByTestId("onboarding");
  const seen: string[] = [];
  new MutationObserver(() => seen.push(`${card.dataset.step}:${card.querySelector("h1")?.textContent ?? ""}`)).observe(
    card,
    { attributes: true, childList: true, subtree: true },
  );
  fireEvent.click(page.getByRole("button", { name: "Continue" }));
  await page.findByRole("heading", { name: "Connect your AI providers" });
  expect(seen.filter((s) => !s.startsWith("2:Connect your AI providers"))).toEqual([]);
});

it("draws a later step when the wizard opens past step 1", async () => {
  const page = open(3);
  await page.findByRole("heading", { name: "Connect a git host" });
});
