import type { TFunction } from "i18next";
import { commandClient } from "../../api/commandClient";
import { keyChangeFailureText, keyTestFailureText } from "../../api/keyTestText";
import { useProvidersStore } from "../../stores/providersStore";
import type { ProviderId, ValidationStatus } from "../../types/records";

const reload = () => useProvidersStore.getState().load();

/** How saving and testing one key ended. */
export type KeySaveOutcome =
  /** byok_set_key refused the key: nothing was stored. */
  | { kind: "refused"; error: unknown }
  /** The key is stored, but its check failed (network down, host unreachable, rate limit). */
  | { kind: "test_failed"; error: unknown }
  /** The check answered with this status. */
  | { kind: "tested"; status: ValidationStatus | null };

/**
 * Stores the key, reloads, then tests it; the list is reloaded once more whatever happened.
 * The row shows the outcome beside the reloaded status.
 */
export async function saveProviderKey(provider: ProviderId, key: string): Promise<KeySaveOutcome> {
  let outcome: KeySaveOutcome;
  try {
    await commandClient.byokSetKey(provider, key);
  } catch (error) {
    console.warn("Step2Byok: byok_set_key/test failed", error);
    await reload();
    return { kind: "refused", error };
  }
  await reload();
  try {
    const view = await commandClient.byokTestConnection(provider);
    outcome = { kind: "tested", status: view?.validationStatus ?? null };
  } catch (error) {
    console.warn("Step2Byok: byok_set_key/test failed", error);
    outcome = { kind: "test_failed", error };
  }
  await reload();
  return outcome;
}

export interface KeyNote {
  text: string;
  tone: "error" | "warning";
}

/** The line a row shows under itself after a save, or null when its badge says it all. */
export function keyOutcomeNote(outcome: KeySaveOutcome, t: TFunction): KeyNote | null {
  switch (outcome.kind) {
    case "refused":
      return {
        text: t("apps.desktop.onboarding.step2_key_not_saved", { reason: keyChangeFailureText(outcome.error, t, "save") }),
        tone: "error",
      };
    case "test_failed":
      // The settings page's words for the same failure.
      return {
        text: t("apps.desktop.settings.byok_validation_failure", { reason: keyTestFailureText(outcome.error, t) }),
        tone: "error",
      };
    case "tested":
      if (outcome.status === "invalid") return { text: t("apps.desktop.onboarding.step2_key_rejected"), tone: "error" };
      // A key no provider can check stays untested and does not unlock Continue: say so.
      if (outcome.status === "untested") {
        return { text: t("apps.desktop.onboarding.step2_key_not_checkable"), tone: "warning" };
      }
      return null;
  }
}

export async function removeProviderKey(provider: ProviderId): Promise<void> {
  try {
    await commandClient.byokRemoveKey(provider);
  } catch (error) {
    console.warn("Step2Byok: byok_remove_key failed", error);
  }
  await reload();
}
