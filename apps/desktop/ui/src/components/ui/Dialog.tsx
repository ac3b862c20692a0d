import { useId, useRef, type ReactNode } from "react";
import { cn } from "./cn";
import { ModalLayer } from "./ModalLayer";

export interface DialogProps {
  open: boolean;
  onClose: () => void;
  title: ReactNode;
  description?: ReactNode;
  children?: ReactNode;
  /** Buttons row under the body. */
  footer?: ReactNode;
  className?: string;
  /** False keeps the dialog open on a backdrop click (Escape still closes). */
  closeOnBackdrop?: boolean;
  /** False: neither Escape nor the backdrop closes it (a call runs, a secret is shown). */
  dismissible?: boolean;
}

/**
 * A modal dialog over a dimmed backdrop, labelled by its title. Escape and a click on the
 * backdrop close it unless it is not dismissible; the page behind is inert while it is open.
 */
export function Dialog({
  open,
  onClose,
  title,
  description,
  children,
  footer,
  className,
  closeOnBackdrop = true,
  dismissible = true,
}: DialogProps) {
  const titleId = useId();
  const descriptionId = useId();
  const panelRef = useRef<HTMLDivElement>(null);

  if (!open) return null;
  return (
    <ModalLayer
      panelRef={panelRef}
      onEscape={dismissible ? onClose : undefined}
      onBackdrop={dismissible && closeOnBackdrop ? onClose : undefined}
      className="flex items-start justify-center overflow-y-auto p-4 pt-24"
      testId="dialog-backdrop"
    >
      <div
        ref={panelRef}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={description ? descriptionId : undefined}
        tabIndex={-1}
        className={cn(
          // A long name (a key's, a project's) breaks inside the panel instead of running past its edge.
          "w-full max-w-lg rounded-lg border bg-popover p-6 text-popover-foreground shadow-lg wrap-anywhere",
          className,
        )}
      >
        <h2 id={titleId} className="text-lg leading-tight font-semibold">
          {title}
        </h2>
        {description ? (
          <p id={descriptionId} className="mt-1.5 text-sm text-muted-foreground">
            {description}
          </p>
        ) : null}
        {children ? <div className="mt-4">{children}</div> : null}
        {footer ? <div className="mt-6 flex justify-end gap-2">{footer}</div> : null}
      </div>
    </ModalLayer>
  );
}
