import type { HTMLAttributes } from "react";
import { cn } from "../../components/ui/cn";

export type StatusVariant = "success" | "warning" | "destructive" | "muted";

const DOT: Record<StatusVariant, string> = {
  success: "bg-success",
  warning: "bg-warning",
  destructive: "bg-destructive",
  muted: "bg-muted-foreground",
};

export interface StatusBadgeProps extends HTMLAttributes<HTMLSpanElement> {
  variant: StatusVariant;
  label: string;
  pulse?: boolean;
}

/** A coloured dot and a label; the caller gives the accessible name. */
export function StatusBadge({ variant, label, pulse, className, ...rest }: StatusBadgeProps) {
  return (
    <span className={cn("inline-flex shrink-0 items-center gap-1.5 whitespace-nowrap", className)} data-variant={variant} {...rest}>
      <span aria-hidden className={cn("h-2 w-2 shrink-0 rounded-full", DOT[variant], pulse && "animate-pulse")} />
      <span>{label}</span>
    </span>
  );
}
