import { useEffect, useRef, type ReactNode, type RefObject } from "react";
import { createPortal } from "react-dom";
import { cn } from "./cn";
import { keepTabInside, MODAL_LAYER, refreshInertness, tabStops, topLayer } from "./modalLayer";

export interface ModalLayerProps {
  /** The dialog panel inside the backdrop; focus starts and stays in it. */
  panelRef: RefObject<HTMLElement | null>;
  /** Escape while this layer is on top; absent, Escape is left to others. */
  onEscape?: () => void;
  /** A press on the backdrop outside the panel. */
  onBackdrop?: () => void;
  className?: string;
  testId?: string;
  children: ReactNode;
}

/**
 * The dimmed layer under every modal dialog, drawn over the whole window (footer
 * included). While it is on top, the rest of the page is inert, Tab cycles inside the
 * panel and focus goes back where it was once the layer closes.
 */
export function ModalLayer({ panelRef, onEscape, onBackdrop, className, testId, children }: ModalLayerProps) {
  const layerRef = useRef<HTMLDivElement>(null);
  const escapeRef = useRef(onEscape);
  escapeRef.current = onEscape;

  useEffect(() => {
    const layer = layerRef.current;
    if (!layer) return;
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    refreshInertness();
    const panel = panelRef.current;
    // A field that asked for focus (autoFocus) keeps it; else the first stop takes it.
    if (panel && !panel.contains(document.activeElement)) (tabStops(panel)[0] ?? panel).focus();
    const onKey = (e: KeyboardEvent) => {
      if (topLayer() !== layer) return;
      if (e.key === "Escape" && escapeRef.current) {
        e.stopPropagation();
        escapeRef.current();
        return;
      }
      if (panelRef.current) keepTabInside(e, panelRef.current);
    };
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("keydown", onKey);
      refreshInertness(layer);
      // Back to the opener, unless another dialog took over meanwhile.
      if (topLayer(layer) === null && before?.isConnected) before.focus();
    };
  }, [panelRef]);

  return createPortal(
    <div
      ref={layerRef}
      {...{ [MODAL_LAYER]: "" }}
      className={cn("fixed inset-0 z-50 bg-black/50", className)}
      data-testid={testId}
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onBackdrop?.();
      }}
    >
      {children}
    </div>,
    document.body,
  );
}
