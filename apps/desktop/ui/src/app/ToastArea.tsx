import { useEffect } from "react";
import { createPortal } from "react-dom";
import { useTranslation } from "react-i18next";
import { Toaster as SonnerToaster, toast } from "sonner";
import { LIVE_LAYER } from "../components/ui/modalLayer";
import { useUiStore } from "../stores/uiStore";
import type { ToastApi } from "./toastAreaState";

const LIVE_REGION_SETTLE_MS = 100;

/**
 * The one toast area, bottom right, following the theme. It sits beside the page, not in
 * it, so toasts stay readable and closable while a modal dialog makes the page inert.
 */
export default function ToastArea({ onReady }: { onReady: (api: ToastApi) => void }) {
  const { t } = useTranslation();
  const theme = useUiStore((s) => s.theme);
  // A child's effects run before its parent's: by now the library's list has subscribed.
  // The first toast still waits a moment, so that screen readers have met the new live
  // region before anything is put in it.
  useEffect(() => {
    const timer = setTimeout(() => onReady(toast), LIVE_REGION_SETTLE_MS);
    return () => clearTimeout(timer);
  }, [onReady]);
  // The toast library's own accessible names are English: ours come from the dictionaries.
  return createPortal(
    <div {...{ [LIVE_LAYER]: "" }}>
      <SonnerToaster
        position="bottom-right"
        richColors
        closeButton
        theme={theme}
        containerAriaLabel={t("apps.desktop.toast.area_aria")}
        toastOptions={{ closeButtonAriaLabel: t("apps.desktop.common.close") }}
      />
    </div>,
    document.body,
  );
}
