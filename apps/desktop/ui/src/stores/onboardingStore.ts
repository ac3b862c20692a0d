import { create } from "zustand";

export type OnboardingStep = 1 | 2 | 3 | 4;
export type GitHost = "github" | "gitlab" | "bitbucket";
export type GitlabKind = "cloud" | "self_hosted";

export interface OnboardingState {
  currentStep: OnboardingStep;
  gitHost: GitHost | null;
  gitlabKind: GitlabKind | null;
  gitlabHost: string;
  /** Page load, or the last reset: the start of time-to-value. */
  startedAtMs: number;
  setCurrentStep: (step: OnboardingStep) => void;
  setGitHost: (host: GitHost | null) => void;
  setGitlabKind: (kind: GitlabKind | null) => void;
  setGitlabHost: (host: string) => void;
  reset: () => void;
}

export const useOnboardingStore = create<OnboardingState>()((set) => ({
  currentStep: 1,
  gitHost: null,
  gitlabKind: null,
  gitlabHost: "",
  startedAtMs: Date.now(),
  setCurrentStep: (step) => set({ currentStep: step }),
  setGitHost: (host) => set({ gitHost: host }),
  setGitlabKind: (kind) => set({ gitlabKind: kind }),
  setGitlabHost: (host) => set({ gitlabHost: host }),
  reset: () =>
    set({ currentStep: 1, gitHost: null, gitlabKind: null, gitlabHost: "", startedAtMs: Date.now() }),
}));
