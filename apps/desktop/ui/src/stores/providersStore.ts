import { create } from "zustand";
import { commandClient } from "../api/commandClient";
import type { ProviderConfigView } from "../types/records";

export interface ProvidersState {
  /** One record per provider, in provider order. */
  providers: ProviderConfigView[];
  loading: boolean;
  load: () => Promise<void>;
}

export const useProvidersStore = create<ProvidersState>()((set) => ({
  providers: [],
  loading: false,

  load: async () => {
    set({ loading: true });
    try {
      const providers = await commandClient.byokListProviders();
      set({ providers: providers ?? [], loading: false });
    } catch (error) {
      console.warn("byok.load: byok_list_providers failed", error);
      set({ loading: false });
    }
  },
}));
