import { useTranslation } from "react-i18next";
import { useLocation } from "react-router";

export function NotFoundScreen() {
  const { t } = useTranslation();
  const { pathname } = useLocation();
  return (
    <div role="alert" className="container py-10" data-testid="route-not-found">
      <h1 className="text-2xl font-semibold">{t("apps.desktop.error_boundary.not_found_title")}</h1>
      <p className="mt-2 text-sm text-muted-foreground">{t("apps.desktop.error_boundary.not_found_body")}</p>
      <p className="mt-2 font-mono text-sm text-muted-foreground">{pathname}</p>
    </div>
  );
}
