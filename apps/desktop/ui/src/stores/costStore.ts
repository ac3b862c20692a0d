import { create } from "zustand";
import { commandClient } from "../api/commandClient";
import { commandErrorText } from "../api/commandErrorText";
import type { CostDashboard, TimeRange } from "../types/records";

export interface CostEntry {
  dashboard: CostDashboard | null;
  loading: boolean;
  error: string | null;
}

export interface CostState {
  entries: Record<string, CostEntry>;
  /** Resolves to the dashboard, or null when the load failed. */
  load: (projectId: string, range: TimeRange, force?: boolean) => Promise<CostDashboard | null>;
  invalidate: (projectId: string) => void;
}

const EMPTY_ENTRY: CostEntry = Object.freeze({ dashboard: null, loading: false, error: null });

export function costEntryKey(projectId: string, range: TimeRange): string {
  return `${projectId}::${range}`;
}

export function selectCostEntry(state: Pick<CostState, "entries">, key: string): CostEntry {
  return state.entries[key] ?? EMPTY_ENTRY;
}

export const useCostStore = create<CostState>()((set, get) => {
  const put = (key: string, entry: CostEntry) =>
    set((s) => ({ entries: { ...s.entries, [key]: entry } }));

  return {
    entries: {},

    load: async (projectId, range, force = false) => {
      const key = costEntryKey(projectId, range);
      const current = selectCostEntry(get(), key);
      if (!force && current.dashboard && !current.loading) return current.dashboard;

      put(key, { dashboard: current.dashboard, loading: true, error: null });
      try {
        const dashboard = await commandClient.costRollup(projectId, range);
        put(key, { dashboard, loading: false, error: null });
        return dashboard;
      } catch (error) {
        const text = commandErrorText(error);
        console.warn("cost.load: cost_rollup failed", error);
        // Keep whatever dashboard the entry holds now (an overlapping load may have
        // stored a newer one meanwhile).
        put(key, { dashboard: selectCostEntry(get(), key).dashboard, loading: false, error: text });
        return null;
      }
    },

    invalidate: (projectId) =>
      set((s) => {
        const prefix = `${projectId}::`;
        const entries: Record<string, CostEntry> = {};
        for (const [key, entry] of Object.entries(s.entries)) {
          if (!key.startsWith(prefix)) entries[key] = entry;
        }
        return { entries };
      }),
  };
});
