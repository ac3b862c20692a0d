import type { InputHTMLAttributes } from "react";
import { cn } from "./cn";

/** A native checkbox in the theme's colours; pair it with a Label. */
export function Checkbox({ className, ...rest }: Omit<InputHTMLAttributes<HTMLInputElement>, "type">) {
  return <input type="checkbox" className={cn("h-4 w-4", className)} {...rest} />;
}
