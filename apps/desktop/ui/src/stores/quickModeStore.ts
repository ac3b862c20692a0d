import { create } from "zustand";
import { commandClient } from "../api/commandClient";
import type { UndoWindowEntry } from "../types/records";
import { flagFromSetting } from "./settingsText";

export interface QuickModeState {
  perProject: Record<string, boolean>;
  globalDefault: boolean;
  undoEntries: Record<string, UndoWindowEntry>;
  setForProject: (projectId: string, enabled: boolean) => Promise<void>;
  setGlobalDefault: (enabled: boolean) => Promise<void>;
  hydrateGlobalDefault: () => Promise<void>;
  pushUndoEntry: (entry: UndoWindowEntry) => void;
  popUndoEntry: (id: string) => void;
  setUndoEntries: (entries: UndoWindowEntry[]) => void;
}

function without<V>(map: Record<string, V>, key: string): Record<string, V> {
  const { [key]: _dropped, ...rest } = map;
  return rest;
}

export const useQuickModeStore = create<QuickModeState>()((set, get) => ({
  perProject: {},
  globalDefault: false,
  undoEntries: {},

  setForProject: async (projectId, enabled) => {
    const had = Object.hasOwn(get().perProject, projectId);
    const previous = get().perProject[projectId];
    set((s) => ({ perProject: { ...s.perProject, [projectId]: enabled } }));
    try {
      await commandClient.quickModeToggle(projectId, enabled);
    } catch (error) {
      console.warn("quickmode.setForProject failed", error);
      set((s) => ({
        perProject: had ? { ...s.perProject, [projectId]: previous } : without(s.perProject, projectId),
      }));
    }
  },

  setGlobalDefault: async (enabled) => {
    const previous = get().globalDefault;
    set({ globalDefault: enabled });
    try {
      await commandClient.settingsSet("quick_mode_default", enabled ? "true" : "false");
    } catch (error) {
      console.warn("quickmode.setGlobalDefault failed", error);
      set({ globalDefault: previous });
    }
  },

  hydrateGlobalDefault: async () => {
    try {
      const text = await commandClient.settingsGet("quick_mode_default");
      set({ globalDefault: flagFromSetting(text) });
    } catch (error) {
      console.warn("quickmode.hydrateGlobalDefault failed", error);
    }
  },

  pushUndoEntry: (entry) => set((s) => ({ undoEntries: { ...s.undoEntries, [entry.id]: entry } })),
  popUndoEntry: (id) => set((s) => ({ undoEntries: without(s.undoEntries, id) })),
  setUndoEntries: (entries) =>
    set({ undoEntries: Object.fromEntries(entries.map((e) => [e.id, e])) }),
}));
