import { lazy, Suspense, useSyncExternalStore, type ComponentType } from "react";
import { subscribeToToastArea, toastAreaAsked, toastAreaFailed, toastAreaReady, type ToastApi } from "./toastAreaState";

type AreaProps = { onReady: (api: ToastApi) => void };

function NoArea(_props: AreaProps) {
  return null;
}

// The toast library and the stylesheet it injects load with the first toast, not at start.
const ToastArea = lazy<ComponentType<AreaProps>>(() =>
  import("./ToastArea").catch((error: unknown) => {
    console.error("toast area failed to load:", error);
    toastAreaFailed();
    return { default: NoArea };
  }),
);

/** Renders nothing until the first toast is raised, then the toast area. */
export function Toaster() {
  const asked = useSyncExternalStore(subscribeToToastArea, toastAreaAsked, toastAreaAsked);
  if (!asked) return null;
  return (
    <Suspense fallback={null}>
      <ToastArea onReady={toastAreaReady} />
    </Suspense>
  );
}
