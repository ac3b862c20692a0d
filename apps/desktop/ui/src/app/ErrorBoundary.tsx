import { Component, type ErrorInfo, type ReactNode } from "react";
import { i18n } from "../i18n";
import { Button } from "../components/ui/Button";

/** What "Copy error details" puts on the clipboard: name, message, a line feed, the stack. */
export function errorDetails(error: unknown): string {
  if (error instanceof Error) return `${error.name}: ${error.message}\n${error.stack ?? ""}`;
  return `Error: ${String(error)}\n`;
}

interface State {
  error: unknown;
  failed: boolean;
}

/** The last-resort screen for a render error nothing nearer caught; final until reload. */
export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { error: null, failed: false };

  static getDerivedStateFromError(error: unknown): State {
    return { error, failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error("error-boundary caught:", error, info.componentStack);
  }

  private copy = () => {
    navigator.clipboard?.writeText(errorDetails(this.state.error)).catch(() => undefined);
  };

  render() {
    if (!this.state.failed) return this.props.children;
    const t = i18n.t.bind(i18n);
    return (
      <div className="flex min-h-screen items-center justify-center p-6">
        <div role="alert" className="max-w-md space-y-4 text-center" data-testid="error-boundary">
          <h1 className="text-xl font-semibold">{t("apps.desktop.error_boundary.title")}</h1>
          <p className="text-sm text-muted-foreground">{t("apps.desktop.error_boundary.body")}</p>
          <Button variant="outline" onClick={this.copy}>
            {t("apps.desktop.error_boundary.copy_button")}
          </Button>
        </div>
      </div>
    );
  }
}
