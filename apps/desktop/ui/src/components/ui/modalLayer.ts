// Open modal layers are read from the document itself: each one is a direct child of
// <body> carrying MODAL_LAYER, the last one in document order is on top.

export const MODAL_LAYER = "data-modal-layer";
/** Marks a child of <body> that stays usable under a modal (the toast area). */
export const LIVE_LAYER = "data-live-layer";
// Marks what a modal made inert, so closing it never frees what someone else made inert.
const MADE_INERT = "data-modal-inert";

const FOCUSABLE =
  'a[href], button, input, select, textarea, [tabindex]:not([tabindex="-1"]), [contenteditable="true"]';

/** Whether any modal dialog is open. */
export function isModalOpen(): boolean {
  return document.querySelector(`[${MODAL_LAYER}]`) !== null;
}

function openLayers(leaving: Element | null): HTMLElement[] {
  return [...document.querySelectorAll<HTMLElement>(`[${MODAL_LAYER}]`)].filter((layer) => layer !== leaving);
}

/** The layer that takes keys and focus now, or null when none is open. */
export function topLayer(leaving: Element | null = null): HTMLElement | null {
  return openLayers(leaving).at(-1) ?? null;
}

/**
 * Makes everything beside the top layer inert, or frees it all when no layer is left.
 * `leaving` is a layer that is being closed and may still stand in the document.
 */
export function refreshInertness(leaving: Element | null = null): void {
  const top = topLayer(leaving);
  for (const child of Array.from(document.body.children)) {
    if (!(child instanceof HTMLElement)) continue;
    const shut = top !== null && child !== top && !child.hasAttribute(LIVE_LAYER);
    if (shut && !child.hasAttribute("inert")) {
      child.setAttribute("inert", "");
      child.setAttribute(MADE_INERT, "");
    } else if (!shut && child.hasAttribute(MADE_INERT)) {
      child.removeAttribute("inert");
      child.removeAttribute(MADE_INERT);
    }
  }
}

/** The elements of `panel` that Tab visits, in document order. */
export function tabStops(panel: HTMLElement): HTMLElement[] {
  return [...panel.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) =>
      el.tabIndex >= 0 &&
      !(el as HTMLButtonElement).disabled &&
      el.getClientRects().length > 0 &&
      // Of a radio group only the checked one (or the first, when none is) is a stop.
      !(el instanceof HTMLInputElement && el.type === "radio" && !el.checked && radioGroupHasCheck(el)),
  );
}

function radioGroupHasCheck(radio: HTMLInputElement): boolean {
  if (!radio.name) return false;
  const group = radio.form ?? radio.ownerDocument;
  return [...group.querySelectorAll<HTMLInputElement>(`input[type=radio]`)].some(
    (r) => r.name === radio.name && r.checked,
  );
}

/**
 * Keeps Tab and Shift+Tab inside `panel`: from the last stop to the first and back, and
 * from anywhere outside (focus lost to the body) into it. True when it moved the focus.
 */
export function keepTabInside(e: KeyboardEvent, panel: HTMLElement): boolean {
  if (e.key !== "Tab" || e.altKey || e.ctrlKey || e.metaKey) return false;
  const stops = tabStops(panel);
  const active = document.activeElement;
  const inside = active instanceof HTMLElement && panel.contains(active);
  const first = stops[0];
  const last = stops.at(-1);
  let next: HTMLElement | undefined;
  if (!first || !last) next = panel;
  else if (!inside) next = e.shiftKey ? last : first;
  else if (e.shiftKey && (active === first || active === panel)) next = last;
  else if (!e.shiftKey && active === last) next = first;
  if (!next) return false;
  e.preventDefault();
  next.focus();
  return true;
}
