import { createPortal } from "react-dom";
import { useTranslation } from "react-i18next";
import { Toaster as SonnerToaster } from "sonner";
import { LIVE_LAYER } from "../components/ui/modalLayer";
import { useUiStore } from "../stores/uiStore";

/**
 * The one toast area, bottom right, following the theme. It sits beside the page, not in
 * it, so toasts stay readable and closable while a modal dialog makes the page inert.
 */
export function Toaster() {
  const { t } = useTranslation();
  const theme = useUiStore((s) => s.theme);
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
