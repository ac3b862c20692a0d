import { useEffect, useRef, useState } from "react";
import { RouterProvider } from "react-router";
import { commandClient } from "./api/commandClient";
import { onboardingCompleted, shouldOpenOnboarding } from "./app/onboardingRule";
import { createAppRouter } from "./app/router";
import { useKeyboardShortcuts } from "./app/useKeyboardShortcuts";
import { useProjectsStore } from "./stores/projectsStore";
import { useUiStore } from "./stores/uiStore";

async function readOnboardingCompleted(): Promise<boolean> {
  try {
    return onboardingCompleted(await commandClient.settingsGet("onboarding_completed"));
  } catch (error) {
    console.error("App: settings_get(onboarding_completed) failed", error);
    return false;
  }
}

async function boot(): Promise<void> {
  try {
    await useUiStore.getState().hydrate();
  } catch (error) {
    // A failed language switch must not keep the window empty.
    console.error("App: hydrate failed", error);
    if (!useUiStore.getState().hydrated) useUiStore.setState({ hydrated: true });
  }
  await useProjectsStore.getState().load();
  const completed = await readOnboardingCompleted();
  if (shouldOpenOnboarding(completed, useProjectsStore.getState().projects.length, window.location.hash)) {
    window.location.hash = "/onboarding";
  }
}

/** Boots the stores once, applies the onboarding rule, then shows the router. */
export function App() {
  useKeyboardShortcuts();
  const hydrated = useUiStore((s) => s.hydrated);
  const [ready, setReady] = useState(false);
  const [router, setRouter] = useState<ReturnType<typeof createAppRouter> | null>(null);
  // Boot runs once per page, even when a development remount runs the effect twice.
  const booting = useRef<Promise<void> | null>(null);

  useEffect(() => {
    let active = true;
    booting.current ??= boot();
    void booting.current.then(() => {
      if (!active) return;
      // Created after the onboarding rule, so the router starts at the final location.
      setRouter(createAppRouter());
      setReady(true);
    });
    return () => {
      active = false;
    };
  }, []);

  if (!hydrated || !ready || !router) return null;
  return <RouterProvider router={router} />;
}
