import type { ProviderId, ValidationStatus } from "../../../types/records";

// Which provider row is being edited, and the one key text the tab holds.
export interface KeyEditing {
  provider: ProviderId | null;
  keyText: string;
}

export const NOT_EDITING: KeyEditing = { provider: null, keyText: "" };

/**
 * Opens the editor of a row. A key typed for another provider is dropped, so it can never
 * be saved or tested under a vendor it was not meant for.
 */
export function startEditing(state: KeyEditing, provider: ProviderId): KeyEditing {
  return state.provider === provider ? state : { provider, keyText: "" };
}

/** A row with a stored key (any status but `missing`) is tested or removed, not re-added. */
export function hasStoredKey(status: ValidationStatus): boolean {
  return status !== "missing";
}
