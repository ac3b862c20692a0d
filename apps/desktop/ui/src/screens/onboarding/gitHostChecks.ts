import type { GitHost, GitlabKind } from "../../stores/onboardingStore";

const MIN_TOKEN_LENGTH = 8;

function isHttpsUrl(text: string): boolean {
  try {
    return new URL(text).protocol === "https:";
  } catch {
    return false;
  }
}

/** The dictionary key of the first failing input check of the git-host form, or null. */
export function gitHostInputError(
  token: string,
  host: GitHost,
  gitlabKind: GitlabKind | null,
  gitlabHost: string,
): string | null {
  if (token.length === 0) return "apps.desktop.onboarding.step3_pat_required";
  if (token.length < MIN_TOKEN_LENGTH) return "apps.desktop.onboarding.step3_pat_too_short";
  if (host === "gitlab" && gitlabKind === "self_hosted" && !isHttpsUrl(gitlabHost)) {
    return "apps.desktop.onboarding.step3_invalid_url";
  }
  return null;
}
