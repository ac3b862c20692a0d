// The three shapes in which a failed native call rejects.

export type CommandErrorKind =
  | "io"
  | "db"
  | "shell"
  | "keyring"
  | "git"
  | "git_host"
  | "http"
  | "type_export"
  | "not_implemented"
  | "validation"
  | "missing_binary"
  | "internal"
  | "conflict"
  | "core";

/** The error object of every desktop command; `message` carries its full display text. */
export interface CommandError {
  kind: CommandErrorKind;
  message: string;
  details: { field: string; message: string } | null;
}

/** Rejection of the cloud API-key commands. */
export interface CloudCommandError {
  code: "auth" | "id" | "network" | "http";
  message: string;
}

/**
 * What a call may reject with: a CommandError, the shell's plain-text argument error
 * ("invalid args `{key}` for command `{command}`: ..."), or a cloud command error.
 */
export type CommandRejection = CommandError | CloudCommandError | string;
