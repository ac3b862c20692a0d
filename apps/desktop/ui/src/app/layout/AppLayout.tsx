import { Outlet } from "react-router";

/** The frame around every screen but onboarding. */
export function AppLayout() {
  return (
    <div className="flex h-screen flex-col" data-testid="app-layout">
      <div className="flex min-h-0 flex-1">
        <main className="min-w-0 flex-1 overflow-y-auto" data-testid="app-content">
          <Outlet />
        </main>
      </div>
    </div>
  );
}
