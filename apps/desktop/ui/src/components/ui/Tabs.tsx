import { useId, useRef, type KeyboardEvent, type ReactNode } from "react";
import { cn } from "./cn";
import { tabKeyTarget } from "./tabKeys";

export interface TabItem {
  value: string;
  label: ReactNode;
}

export interface TabsProps {
  items: readonly TabItem[];
  value: string;
  onValueChange: (value: string) => void;
  /** The panel of the selected tab. */
  children: ReactNode;
  "aria-label"?: string;
  className?: string;
}

/** A tab list with one panel; arrow keys, Home and End move between tabs. */
export function Tabs({ items, value, onValueChange, children, className, ...rest }: TabsProps) {
  const base = useId();
  const listRef = useRef<HTMLDivElement>(null);
  const index = Math.max(0, items.findIndex((i) => i.value === value));

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    const next = tabKeyTarget(e.key, index, items.length);
    if (next < 0 || !items[next]) return;
    e.preventDefault();
    onValueChange(items[next].value);
    listRef.current?.querySelectorAll<HTMLButtonElement>('[role="tab"]')[next]?.focus();
  };

  return (
    <div className={className}>
      <div
        ref={listRef}
        role="tablist"
        aria-label={rest["aria-label"]}
        onKeyDown={onKeyDown}
        className="inline-flex flex-wrap items-center gap-1 rounded-md bg-muted p-1 text-muted-foreground"
      >
        {items.map((item, i) => {
          const selected = i === index;
          return (
            <button
              key={item.value}
              type="button"
              role="tab"
              id={`${base}-tab-${i}`}
              aria-selected={selected}
              aria-controls={`${base}-panel`}
              tabIndex={selected ? 0 : -1}
              onClick={() => onValueChange(item.value)}
              className={cn(
                "rounded-sm px-3 py-1 text-sm font-medium whitespace-nowrap transition-colors",
                selected ? "bg-background text-foreground shadow-sm" : "hover:text-foreground",
              )}
            >
              {item.label}
            </button>
          );
        })}
      </div>
      <div role="tabpanel" id={`${base}-panel`} aria-labelledby={`${base}-tab-${index}`} className="mt-4">
        {children}
      </div>
    </div>
  );
}
