import { commandClient } from "../../api/commandClient";
import { commandErrorText } from "../../api/commandErrorText";
import { useProvidersStore } from "../../stores/providersStore";
import type { ProviderId } from "../../types/records";

const reload = () => useProvidersStore.getState().load();

/**
 * Stores the key, reloads, then tests it; the list is reloaded once more whatever happened.
 * Resolves to the error text of a refused key (the row shows it), else null: a failed test
 * is recorded natively and shows through the reloaded status instead.
 */
export async function saveProviderKey(provider: ProviderId, key: string): Promise<string | null> {
  let refused: string | null = null;
  try {
    try {
      await commandClient.byokSetKey(provider, key);
    } catch (error) {
      refused = commandErrorText(error);
      throw error;
    }
    await reload();
    await commandClient.byokTestConnection(provider);
  } catch (error) {
    console.warn("Step2Byok: byok_set_key/test failed", error);
  }
  await reload();
  return refused;
}

export async function removeProviderKey(provider: ProviderId): Promise<void> {
  try {
    await commandClient.byokRemoveKey(provider);
  } catch (error) {
    console.warn("Step2Byok: byok_remove_key failed", error);
  }
  await reload();
}
