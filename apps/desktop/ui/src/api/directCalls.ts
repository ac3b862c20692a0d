import { invoke } from "../shell";
import type {
  ApiKeyCreateRequest,
  ApiKeyCreatedResponse,
  ApiKeyListResponse,
  ApiKeyRevokedResponse,
  SyncStatus,
} from "../types/records";

// Calls that go straight to the shell's invoke rather than through commandClient. The
// three API-key calls reject with a cloud error object {code, message}.

export const apiKeysList = () => invoke<ApiKeyListResponse>("api_keys_list", {});

/** `request.name` must already be trimmed. The answer holds the full key: never log it. */
export const apiKeysCreate = (request: ApiKeyCreateRequest) =>
  invoke<ApiKeyCreatedResponse>("api_keys_create", { request: { name: request.name } });

export const apiKeysRevoke = (id: string) => invoke<ApiKeyRevokedResponse>("api_keys_revoke", { id });

export const cloudSyncStatus = () => invoke<SyncStatus | null>("cloud_sync_status", {});
