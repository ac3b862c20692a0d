import type { toast as sonnerToast } from "sonner";

export type ToastMessage = Parameters<typeof sonnerToast.error>[0];
export type ToastOptions = Parameters<typeof sonnerToast.error>[1];
type Show = (message: ToastMessage, options?: ToastOptions) => string | number;

/** The calls screens make; the toast library provides them once its chunk has loaded. */
export type ToastApi = Record<"error" | "success" | "info", Show>;

// The library keeps its own toast list for the whole page, so one area per page is all there is.
const area = { asked: false, listeners: new Set<() => void>(), ...deferred() };

function deferred() {
  let settle: (api: ToastApi) => void = () => {};
  const ready = new Promise<ToastApi>((resolve) => {
    settle = resolve;
  });
  return { ready, settle };
}

/** Asks the frame to mount the toast area; resolves once it shows what it is given. */
export function askForToastArea(): Promise<ToastApi> {
  if (!area.asked) {
    area.asked = true;
    for (const listener of area.listeners) listener();
  }
  return area.ready;
}

export function toastAreaAsked(): boolean {
  return area.asked;
}

export function subscribeToToastArea(listener: () => void): () => void {
  area.listeners.add(listener);
  return () => {
    area.listeners.delete(listener);
  };
}

/** The mounted area hands over the library's calls after its own list listens. */
export function toastAreaReady(api: ToastApi): void {
  area.settle(api);
}

const unshown =
  (level: "error" | "info"): Show =>
  (message) => {
    console[level]("toast not shown:", message);
    return "";
  };

/** Without the library the toasts still reach the console rather than waiting forever. */
export function toastAreaFailed(): void {
  area.settle({ error: unshown("error"), success: unshown("info"), info: unshown("info") });
}
