import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import { isRouteErrorResponse, useRouteError } from "react-router";

/** What the router shows when a screen fails to render. */
export function RouteErrorScreen() {
  const { t } = useTranslation();
  const error = useRouteError();
  useEffect(() => console.error("route error:", error), [error]);
  const notFound = isRouteErrorResponse(error) && error.status === 404;
  const title = t(notFound ? "apps.desktop.error_boundary.not_found_title" : "apps.desktop.error_boundary.route_error_title");
  const message = error instanceof Error ? error.message : isRouteErrorResponse(error) ? null : String(error);
  const stack = error instanceof Error ? error.stack : undefined;
  return (
    <div role="alert" className="container py-10" data-testid="route-error">
      <h1 className="text-2xl font-semibold">{title}</h1>
      {message ? <p className="mt-2 text-destructive">{message}</p> : null}
      {stack ? (
        <>
          <p className="mt-4 text-sm text-muted-foreground">{t("apps.desktop.error_boundary.route_error_hint")}</p>
          <pre className="mt-2 overflow-x-auto rounded-md bg-muted p-4 text-xs whitespace-pre-wrap">{stack}</pre>
        </>
      ) : null}
    </div>
  );
}
