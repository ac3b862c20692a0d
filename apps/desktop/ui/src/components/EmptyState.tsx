import type { ComponentType, ReactNode } from "react";
import { cn } from "./ui/cn";

export interface EmptyStateProps {
  /** A lucide icon (or any component taking className). */
  icon?: ComponentType<{ className?: string; "aria-hidden"?: boolean }>;
  title: ReactNode;
  description?: ReactNode;
  /** Usually one Button. */
  action?: ReactNode;
  className?: string;
}

/** The centred notice a screen shows when it has nothing to list yet. */
export function EmptyState({ icon: Icon, title, description, action, className }: EmptyStateProps) {
  return (
    <div
      className={cn(
        "flex flex-col items-center justify-center gap-3 rounded-lg border border-dashed p-10 text-center",
        className,
      )}
      data-testid="empty-state"
    >
      {Icon ? <Icon className="h-10 w-10 text-muted-foreground" aria-hidden /> : null}
      <h2 className="text-lg font-semibold">{title}</h2>
      {description ? <p className="max-w-md text-sm text-muted-foreground">{description}</p> : null}
      {action ? <div className="mt-2">{action}</div> : null}
    </div>
  );
}
