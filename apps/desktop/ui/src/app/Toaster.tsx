import { useTranslation } from "react-i18next";
import { Toaster as SonnerToaster } from "sonner";
import { useUiStore } from "../stores/uiStore";

/** The one toast area, bottom right, following the theme. */
export function Toaster() {
  const { t } = useTranslation();
  const theme = useUiStore((s) => s.theme);
  // The toast library's own accessible names are English: ours come from the dictionaries.
  return (
    <SonnerToaster
      position="bottom-right"
      richColors
      closeButton
      theme={theme}
      containerAriaLabel={t("apps.desktop.toast.area_aria")}
      toastOptions={{ closeButtonAriaLabel: t("apps.desktop.common.close") }}
    />
  );
}
