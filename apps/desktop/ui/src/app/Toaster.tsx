import { createPortal } from "react-dom";
import { Toaster as SonnerToaster } from "sonner";
import { LIVE_LAYER } from "../components/ui/modalLayer";
import { useUiStore } from "../stores/uiStore";

/**
 * The one toast area, bottom right, following the theme. It sits beside the page, not in
 * it, so toasts stay readable and closable while a modal dialog makes the page inert.
 */
export function Toaster() {
  const theme = useUiStore((s) => s.theme);
  return createPortal(
    <div {...{ [LIVE_LAYER]: "" }}>
      <SonnerToaster position="bottom-right" richColors closeButton theme={theme} />
    </div>,
    document.body,
  );
}
