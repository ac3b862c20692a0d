import { Outlet } from "react-router";
import { useAirGapped } from "../../api/useAirGapped";
import { AirGappedBar } from "../airGapped/AirGappedBar";
import { CommandPalette } from "../palette/CommandPalette";
import { Footer } from "./Footer";
import { Sidebar } from "./Sidebar";

/** The frame around every screen but onboarding. */
export function AppLayout() {
  const airGapped = useAirGapped();
  return (
    <div className="flex h-screen flex-col" data-testid="app-layout">
      <AirGappedBar info={airGapped} />
      <div className="flex min-h-0 flex-1">
        <Sidebar />
        <main className="min-w-0 flex-1 overflow-y-auto" data-testid="app-content">
          <Outlet />
        </main>
      </div>
      <Footer />
      <CommandPalette />
    </div>
  );
}
