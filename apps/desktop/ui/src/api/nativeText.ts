/**
 * The text a rejection carries as the native side (or the shell) sent it: a text
 * unchanged, an object's text `message`, anything else the fallback. For the console and
 * for matching; screens show `commandErrorText`.
 */
export function nativeText(error: unknown, fallback: string): string {
  if (typeof error === "string") return error;
  if (typeof error === "object" && error !== null && "message" in error) {
    const message = (error as { message: unknown }).message;
    if (typeof message === "string") return message;
  }
  return fallback;
}
