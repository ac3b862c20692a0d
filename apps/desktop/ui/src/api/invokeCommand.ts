import { invoke } from "../shell";

export type CommandArgs = Record<string, unknown>;

/**
 * One IPC message, one promise. Adds nothing and catches nothing; arguments and results
 * are never logged (keys pass through here, and `api_keys_create` returns a full key).
 */
export function invokeCommand<T>(command: string, args?: CommandArgs): Promise<T> {
  return invoke<T>(command, args ?? {});
}
