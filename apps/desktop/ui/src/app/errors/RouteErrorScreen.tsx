import { useEffect } from "react";
import { isRouteErrorResponse, useRouteError } from "react-router";

/** What the router shows when a screen fails to render. */
export function RouteErrorScreen() {
  const error = useRouteError();
  useEffect(() => console.error("route error:", error), [error]);
  const title = isRouteErrorResponse(error) ? `${error.status} ${error.statusText}` : "Unexpected Application Error!";
  const message = error instanceof Error ? error.message : isRouteErrorResponse(error) ? null : String(error);
  const stack = error instanceof Error ? error.stack : undefined;
  return (
    <div role="alert" className="container py-10" data-testid="route-error">
      <h1 className="text-2xl font-semibold">{title}</h1>
      {message ? <p className="mt-2 text-destructive">{message}</p> : null}
      {stack ? (
        <pre className="mt-4 overflow-x-auto rounded-md bg-muted p-4 text-xs whitespace-pre-wrap">{stack}</pre>
      ) : null}
    </div>
  );
}
