import { Toaster as SonnerToaster } from "sonner";
import { useUiStore } from "../stores/uiStore";

/** The one toast area, bottom right, following the theme. */
export function Toaster() {
  const theme = useUiStore((s) => s.theme);
  return <SonnerToaster position="bottom-right" richColors closeButton theme={theme} />;
}
