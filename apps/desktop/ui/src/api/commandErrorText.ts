export const UNKNOWN_ERROR = "unknown error";

/**
 * The one rule by which a rejection becomes display text: a text is shown unchanged, an
 * object with a text `message` (CommandError, cloud error, thrown Error) shows that
 * message, anything else shows the fallback.
 */
export function commandErrorText(error: unknown, fallback: string = UNKNOWN_ERROR): string {
  if (typeof error === "string") return error;
  if (typeof error === "object" && error !== null && "message" in error) {
    const message = (error as { message: unknown }).message;
    if (typeof message === "string") return message;
  }
  return fallback;
}
