import { useLocation } from "react-router";

export function NotFoundScreen() {
  const { pathname } = useLocation();
  return (
    <div role="alert" className="container py-10" data-testid="route-not-found">
      <h1 className="text-2xl font-semibold">404 Not Found</h1>
      <p className="mt-2 font-mono text-sm text-muted-foreground">{pathname}</p>
    </div>
  );
}
