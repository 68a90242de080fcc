/**
 * A control that goes away with its row or its view (a removed item, a
 * confirmation that closes, one view replaced by another) drops the focus to
 * <body>, where Enter and Space do nothing and an overlay's Tab starts over.
 * Installed once for the page: when the focused control leaves the document and
 * the focus went nowhere, the focus moves to the control now standing in its
 * place, the next item's first, else the previous item's, else the list's or
 * the view's own control further out. A view that knows a better place says so
 * beforehand with `focusOnLoss`.
 *
 * The place is chosen for a key the user may press again at once: it is never a
 * destructive control nor a link to another page, and it stays in the part
 * where the user acted (the open overlay, else the page's main area), never the
 * sidebar. A page replaced by its loading placeholder is waited for: once drawn,
 * the focus goes to its start (its heading, else its first control).
 */
import { isTabbable, tabbables, topLayerContainer } from './ModalLayer';
import { PAGE_LOADING, pageRegion, regionOf, safeLanding } from './safeFocus';

/** Focus that was dropped with its element (it sits on the page itself). */
export function focusLost(doc: Document = document): boolean {
  const a = doc.activeElement;
  return a === null || a === doc.body || !a.isConnected;
}

let preferred: (() => HTMLElement | null | undefined) | null = null;

/**
 * Where focus goes if the focused control goes away in the change being made now
 * (the opener of a confirmation that closes, the card a view was opened from).
 * Read once, by the next change of the page.
 */
export function focusOnLoss(find: () => HTMLElement | null | undefined): void {
  preferred = find;
}

const firstControlOf = (el: Element): HTMLElement | undefined => (isTabbable(el) ? (safeLanding(el) ? el : undefined) : tabbables(el).find(safeLanding));

/** Where a drawn page or view starts: its heading, else its first control the focus may land on. */
function startOf(region: Element): HTMLElement | null {
  if (region.querySelector(PAGE_LOADING)) return null;
  const heading = region.querySelector<HTMLElement>('h1') ?? region.querySelector<HTMLElement>('h2');
  if (heading && heading.getClientRects().length > 0) {
    if (!heading.hasAttribute('tabindex')) heading.tabIndex = -1;
    return heading;
  }
  return tabbables(region).find(safeLanding) ?? null;
}

/**
 * The control at a place left by a removal: among the children of `level` after
 * `before` (from its start when null), the first holding a control, else the
 * nearest one before; when none holds one, the same one level further out, up to `scope`.
 */
export function controlAt(level: Element, before: Node | null, scope: Element): HTMLElement | null {
  let at: Element | null = level;
  let prev: Node | null = before && before.parentNode === level ? before : null;
  while (at && scope.contains(at)) {
    const kids = Array.from(at.children);
    const cut = prev === null ? 0 : kids.findIndex((k) => prev!.compareDocumentPosition(k) & Node.DOCUMENT_POSITION_FOLLOWING);
    const after = cut < 0 ? [] : kids.slice(cut);
    const earlier = (cut < 0 ? kids : kids.slice(0, cut)).reverse();
    for (const k of [...after, ...earlier]) {
      const found = firstControlOf(k);
      if (found) return found;
    }
    if (at === scope) return null;
    prev = at;
    at = at.parentElement;
  }
  return null;
}

/** The parent and previous sibling where `el` stood before the removals of one change. */
function placeOf(el: Node, records: readonly MutationRecord[]): { level: Element; before: Node | null } | null {
  const removing = (n: Node) => records.find((r) => Array.from(r.removedNodes).some((x) => x === n || x.contains(n)));
  let record = removing(el);
  // Its parent may have gone in the same change: then the place is where that one stood.
  for (let hops = 0; record && !record.target.isConnected && hops < 64; hops++) record = removing(record.target);
  if (!record || !record.target.isConnected || !(record.target instanceof Element)) return null;
  const before = record.previousSibling?.isConnected ? record.previousSibling : null;
  return { level: record.target, before };
}

export function installFocusAfterChange(doc: Document = document): () => void {
  let last: HTMLElement | null = null;
  // The part of the frame the last control stood in, read while it was still there.
  let lastRegion: HTMLElement | null = null;
  // A part whose content is still to be drawn (a page behind its loading placeholder).
  let waiting: HTMLElement | null = null;
  const onFocusIn = (e: FocusEvent) => {
    waiting = null;
    if (e.target instanceof HTMLElement && e.target !== doc.body) {
      last = e.target;
      lastRegion = regionOf(e.target);
    }
  };
  // The user's own click (on the page's background too) is their choice of place.
  const onPointerDown = () => {
    waiting = null;
  };
  // A control the user left for nowhere (a click on the page's background) is no longer theirs to keep.
  // One that went disabled keeps its claim: the focus keeper or its removal settles it.
  const onFocusOut = (e: FocusEvent) => {
    const el = e.target;
    queueMicrotask(() => {
      if (el instanceof HTMLElement && el === last && el.isConnected && !el.matches(':disabled') && focusLost(doc)) last = null;
    });
  };
  const settleWaiting = () => {
    if (!waiting) return;
    if (!waiting.isConnected || !focusLost(doc)) {
      waiting = null;
      return;
    }
    const start = startOf(waiting);
    if (!start) return;
    waiting = null;
    start.focus({ preventScroll: true });
  };
  const observer = new MutationObserver((records) => {
    const find = preferred;
    preferred = null;
    const el = last;
    if (!el || el.isConnected || !focusLost(doc)) {
      settleWaiting();
      return;
    }
    last = null;
    const top = topLayerContainer();
    const wanted = find?.();
    if (wanted && wanted.isConnected && isTabbable(wanted) && (top ?? doc.body).contains(wanted)) {
      wanted.focus({ preventScroll: true });
      return;
    }
    const place = placeOf(el, records);
    // Outside the frame (a start-up screen) the document is the only part there is.
    const scope = top ?? (lastRegion?.isConnected ? lastRegion : null) ?? regionOf(place?.level) ?? pageRegion(doc) ?? doc.body;
    const found = place && scope.contains(place.level) && !scope.querySelector(PAGE_LOADING) ? controlAt(place.level, place.before, scope) : null;
    if (found) {
      found.focus({ preventScroll: true });
      return;
    }
    // Nothing stands there yet: the start of what is drawn next.
    waiting = scope;
    settleWaiting();
  });
  observer.observe(doc.body, { childList: true, subtree: true });
  doc.addEventListener('focusin', onFocusIn);
  doc.addEventListener('focusout', onFocusOut);
  doc.addEventListener('pointerdown', onPointerDown, true);
  return () => {
    observer.disconnect();
    doc.removeEventListener('focusin', onFocusIn);
    doc.removeEventListener('focusout', onFocusOut);
    doc.removeEventListener('pointerdown', onPointerDown, true);
  };
}
