// Refusals of the native side that a user meets in normal use. Their native texts name
// internals (a migration, a settings key with a project's id, a validation field) or are
// English only, so the screens show texts of their own for them and leave the native text
// to the console.

import { nativeText } from "./nativeText";

export type KnownRefusal =
  /** settings_set keeps only its own keys and refused this one (a git host, a project's hooks). */
  | "setting_not_stored"
  /** project_register found nothing at the path, or could not open it. */
  | "path_not_found"
  /** project_register found a folder that is no git repository. */
  | "not_a_repository"
  /** project_register resolved the path to a repository that is registered already. */
  | "already_registered"
  /** project_register resolved the path to a folder outside the home folder. */
  | "outside_home"
  /** project_register refuses a path with `..` segments (unless it names a registered repository). */
  | "path_has_dotdot"
  /** Another connection holds the database: the same call succeeds a moment later. */
  | "database_busy"
  /** A key check could not reach the provider (name lookup, connection refused). */
  | "host_unreachable"
  /** A key check got no answer in time. */
  | "timed_out"
  /** byok_set_key got an empty key. */
  | "key_empty"
  /** byok_set_key got a key longer than it keeps. */
  | "key_too_long"
  /** task_cancel found no running job for the task. */
  | "task_not_running"
  /** squad_get found no squad with that id. */
  | "squad_not_found"
  /** A cloud call found no cloud session (a cloud error whose `code` is `auth`). */
  | "not_signed_in";

interface Details {
  field: string;
  message: string;
}

// The fixed text of the native refusal of a second registration, whatever the spelling.
const ALREADY_REGISTERED = "this repository is already registered";

function kindAndMessage(error: unknown): { kind: unknown; message: string } {
  const kind = typeof error === "object" && error !== null ? (error as { kind?: unknown }).kind : undefined;
  return { kind, message: nativeText(error, "") };
}

function details(error: unknown): Details | null {
  if (typeof error !== "object" || error === null) return null;
  const d = (error as { details?: unknown }).details;
  if (typeof d !== "object" || d === null) return null;
  const { field, message } = d as { field?: unknown; message?: unknown };
  return typeof field === "string" && typeof message === "string" ? { field, message } : null;
}

/** Which known refusal a rejection is, or null for any other failure. */
export function knownRefusal(error: unknown): KnownRefusal | null {
  if (typeof error === "object" && error !== null && (error as { code?: unknown }).code === "auth") return "not_signed_in";
  const d = details(error);
  if (d) {
    if (d.field.startsWith("settings.") && d.message.startsWith("unknown setting key")) return "setting_not_stored";
    if (d.field === "path" && d.message.startsWith("path not found")) return "path_not_found";
    if (d.field === "path" && d.message.startsWith("not a git repository")) return "not_a_repository";
    if (d.field === "path" && d.message.startsWith("path must be under user's home directory")) return "outside_home";
    if (d.field === "path" && d.message.startsWith("path must not contain `..`")) return "path_has_dotdot";
    if (d.field === "squad_id" && d.message.startsWith("no squad with id")) return "squad_not_found";
    if (d.field === "key" && d.message.startsWith("API key cannot be empty")) return "key_empty";
    if (d.field === "key" && d.message.startsWith("API key exceeds")) return "key_too_long";
  }
  const { kind, message } = kindAndMessage(error);
  if (kind === "conflict" && message.endsWith(ALREADY_REGISTERED)) return "already_registered";
  // SQLite's texts for SQLITE_BUSY and SQLITE_LOCKED.
  if ((kind === "db" || kind === "core") && /\bdatabase (table )?is (locked|busy)\b/i.test(message)) return "database_busy";
  if (kind === "http") {
    // curl's texts for a failed name lookup or connection, and the HTTP client's time-out.
    if (/could(n't| not) (resolve|connect)|failed to connect|connection refused|network is unreachable|no route to host/i.test(message)) {
      return "host_unreachable";
    }
    if (/timed out|timeout was reached/i.test(message)) return "timed_out";
  }
  // The supervisor's refusal arrives as a core error without details.
  if (/\btask_id\b.*\bno running (task|job)\b/.test(message)) return "task_not_running";
  return null;
}
