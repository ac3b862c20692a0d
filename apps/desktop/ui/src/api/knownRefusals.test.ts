import { describe, expect, it } from "vitest";
import { knownRefusal } from "./knownRefusals";

// The rejections as the desktop's command table answers them (taken from zelk-ipc-runner).
const validation = (field: string, message: string) => ({
  kind: "validation",
  message: `validation failed on \`${field}\`: ${message}`,
  details: { field, message },
});
const http = (message: string) => ({ kind: "http", message: `http: ${message}`, details: null });
const NOT_STORED = (key: string) =>
  validation(`settings.${key}`, `unknown setting key '${key}' — only the canonical KV slots from migration 0006 are allowed`);

describe("knownRefusal", () => {
  it.each([
    ["git host", NOT_STORED("git_provider"), "setting_not_stored"],
    ["self-hosted GitLab", NOT_STORED("gitlab_host"), "setting_not_stored"],
    ["a project's hooks", NOT_STORED("project:01JH5Z4W6Q2V8N3K7R9T0M1B2C:hooks"), "setting_not_stored"],
    ["a bad theme value", validation("settings.theme", 'expected one of system/light/dark: "blue"'), null],
    ["a missing path", validation("path", "path not found or inaccessible: No such file or directory"), "path_not_found"],
    ["a plain folder", validation("path", "not a git repository: could not find repository from '/home/u/x'"), "not_a_repository"],
    ["a path outside home", validation("path", "path must be under user's home directory"), "outside_home"],
    ["a path with `..`", validation("path", "path must not contain `..`"), "path_has_dotdot"],
    ["a repository registered already", { kind: "conflict", message: "conflict: this repository is already registered", details: null }, "already_registered"],
    ["another conflict", { kind: "conflict", message: "conflict: branch `main` is protected", details: null }, null],
    ["an unknown squad", validation("squad_id", "no squad with id 01JH6000000000000000TASK01"), "squad_not_found"],
    ["a task not running", { kind: "core", message: "core: validation failed for task_id: no running task with that id", details: null }, "task_not_running"],
    ["the same as a bare text", "core: validation failed for task_id: no running task with that id", "task_not_running"],
    ["an argument error", "invalid args `id` for command `task_cancel`: missing field", null],
    ["a locked database", { kind: "db", message: "db: database is locked", details: null }, "database_busy"],
    ["a locked table", { kind: "db", message: "db: database table is locked", details: null }, "database_busy"],
    ["a busy database in a core error", { kind: "core", message: "core: database error: database is locked", details: null }, "database_busy"],
    ["another database error", { kind: "db", message: "db: FOREIGN KEY constraint failed", details: null }, null],
    ["an unknown key-check host", http("Anthropic key check failed: Could not resolve host: api.anthropic.com"), "host_unreachable"],
    ["a refused connection", http("OpenAI key check failed: Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server"), "host_unreachable"],
    ["a key check out of time", http("OpenRouter key check failed: request timed out after 10000 ms"), "timed_out"],
    ["a rate limit", http("Rate limited — try again in 60s"), null],
    ["an odd answer", http("Anthropic key check answered HTTP 500"), null],
    ["no cloud session", { code: "auth", message: "Not signed in" }, "not_signed_in"],
    ["another cloud error", { code: "network", message: "connection refused" }, null],
    ["nothing", undefined, null],
  ])("%s", (_name, error, kind) => {
    expect(knownRefusal(error)).toBe(kind);
  });
});
