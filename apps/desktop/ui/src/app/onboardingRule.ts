/** Onboarding counts as done only for the stored JSON true or the JSON string "true". */
export function onboardingCompleted(stored: string | null | undefined): boolean {
  return stored === "true" || stored === '"true"';
}

/** Whether this start moves the location to onboarding (applied once, at boot). */
export function shouldOpenOnboarding(completed: boolean, projectCount: number, hash: string): boolean {
  return !completed && projectCount === 0 && !hash.startsWith("#/onboarding");
}
