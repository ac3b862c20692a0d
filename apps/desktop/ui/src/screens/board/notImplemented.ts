/** Whether a rejection says the native side does not support the action yet. */
export function isNotImplemented(error: unknown): boolean {
  return typeof error === "object" && error !== null && (error as { kind?: unknown }).kind === "not_implemented";
}
