import type { SelectHTMLAttributes } from "react";
import { cn } from "./cn";

/** A native select: keyboard and screen-reader behaviour come with it. */
export function Select({ className, ...rest }: SelectHTMLAttributes<HTMLSelectElement>) {
  return (
    <select
      className={cn(
        "h-9 w-full rounded-md border border-input bg-background pl-3 pr-9 text-sm text-foreground",
        "disabled:cursor-not-allowed disabled:opacity-50",
        className,
      )}
      {...rest}
    />
  );
}
