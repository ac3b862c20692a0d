import { describe, expect, it, vi } from "vitest";
import { useOnboardingStore } from "./onboardingStore";

describe("onboardingStore", () => {
  it("reset restores the first step and restarts the clock", () => {
    const s = useOnboardingStore.getState();
    s.setCurrentStep(3);
    s.setGitHost("gitlab");
    s.setGitlabKind("self_hosted");
    s.setGitlabHost("git.example.org");
    expect(useOnboardingStore.getState()).toMatchObject({
      currentStep: 3,
      gitHost: "gitlab",
      gitlabKind: "self_hosted",
      gitlabHost: "git.example.org",
    });
    vi.useFakeTimers({ now: 1_769_817_600_000 });
    useOnboardingStore.getState().reset();
    vi.useRealTimers();
    expect(useOnboardingStore.getState()).toMatchObject({
      currentStep: 1,
      gitHost: null,
      gitlabKind: null,
      gitlabHost: "",
      startedAtMs: 1_769_817_600_000,
    });
  });
});
