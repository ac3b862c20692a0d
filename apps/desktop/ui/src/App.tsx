import { useEffect, useState } from "react";
import { subscribe } from "./api/subscribe";
import { useProjectsStore } from "./stores/projectsStore";
import type { Theme } from "./stores/settingsText";
import type { McpHealth } from "./types/records";
import { useUiStore } from "./stores/uiStore";
import { applyThemeClass, resolveTheme } from "./theme/applyTheme";

const THEMES: Theme[] = ["system", "light", "dark"];

function useSystemPrefersDark(): boolean {
  const query = "(prefers-color-scheme: dark)";
  const [dark, setDark] = useState(() => window.matchMedia(query).matches);
  useEffect(() => {
    const media = window.matchMedia(query);
    const onChange = () => setDark(media.matches);
    media.addEventListener("change", onChange);
    return () => media.removeEventListener("change", onChange);
  }, []);
  return dark;
}

/** Boots the stores and shows what they hold; the real screens replace this frame. */
export function App() {
  const hydrated = useUiStore((s) => s.hydrated);
  const theme = useUiStore((s) => s.theme);
  const setTheme = useUiStore((s) => s.setTheme);
  const projects = useProjectsStore((s) => s.projects);
  const prefersDark = useSystemPrefersDark();
  const [ready, setReady] = useState(false);
  const [health, setHealth] = useState<McpHealth>("stopped");

  useEffect(() => subscribe<McpHealth>("mcp:health", setHealth), []);

  useEffect(() => {
    let active = true;
    void (async () => {
      await useUiStore.getState().hydrate();
      await useProjectsStore.getState().load();
      if (active) setReady(true);
    })();
    return () => {
      active = false;
    };
  }, []);

  useEffect(() => {
    applyThemeClass(document.documentElement, resolveTheme(theme, prefersDark));
  }, [theme, prefersDark]);

  if (!hydrated || !ready) return null;

  return (
    <main className="container py-8" data-testid="app-ready">
      <h1 className="text-2xl font-semibold">Zelk</h1>
      <div className="mt-4 flex gap-2" role="group" aria-label="Theme">
        {THEMES.map((t) => (
          <button
            key={t}
            type="button"
            data-testid={`theme-${t}`}
            aria-pressed={theme === t}
            className="rounded-md border px-3 py-1 aria-pressed:bg-primary aria-pressed:text-primary-foreground"
            onClick={() => void setTheme(t)}
          >
            {t}
          </button>
        ))}
      </div>
      <p className="mt-4 text-sm text-muted-foreground tabular-nums" data-testid="mcp-health">
        MCP: {health}
      </p>
      <ul className="mt-6 space-y-2" data-testid="project-list">
        {projects.map((p) => (
          <li key={p.id} className="rounded-lg border bg-card p-3 text-card-foreground">
            <span className="font-medium">{p.name}</span>{" "}
            <span className="font-mono text-sm text-muted-foreground">{p.path}</span>
          </li>
        ))}
      </ul>
    </main>
  );
}
