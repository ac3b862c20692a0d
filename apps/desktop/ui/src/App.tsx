import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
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

async function hydrate(): Promise<void> {
  try {
    await useUiStore.getState().hydrate();
  } catch (error) {
    // A failed language switch must not keep the window on the boot surface.
    console.error("App: hydrate failed", error);
    if (!useUiStore.getState().hydrated) useUiStore.setState({ hydrated: true });
  }
}

async function boot(): Promise<void> {
  // The reads go out together, in this order; only the onboarding rule waits for all of them.
  const hydrated = hydrate();
  const loaded = useProjectsStore.getState().load();
  const completed = readOnboardingCompleted();
  await Promise.all([hydrated, loaded]);
  if (shouldOpenOnboarding(await completed, useProjectsStore.getState().projects.length, window.location.hash)) {
    window.location.hash = "/onboarding";
  }
}

/**
 * What the window shows while boot runs: the page's background and the product name, the
 * same in every language and for every first screen, so nothing of the wrong screen or
 * language is ever drawn. index.html carries the same markup, so it is painted as soon as
 * the page has loaded, before React's first render.
 */
function BootSurface() {
  const { t } = useTranslation();
  return (
    <div
      className="flex h-screen items-center justify-center bg-background text-muted-foreground"
      data-testid="boot-surface"
      aria-busy="true"
    >
      <span className="text-lg font-semibold tracking-tight">{t("apps.desktop.app.title")}</span>
    </div>
  );
}

/** Boots the stores once, applies the onboarding rule, then shows the router. */
export function App() {
  useKeyboardShortcuts();
  const hydrated = useUiStore((s) => s.hydrated);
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
    });
    return () => {
      active = false;
    };
  }, []);

  if (!hydrated || !router) return <BootSurface />;
  return <RouterProvider router={router} />;
}
