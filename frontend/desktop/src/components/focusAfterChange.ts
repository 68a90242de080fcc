/**
 * A control that goes away with its row or its view (a removed item, a
 * confirmation that closes, one view replaced by another) drops the focus to
 * <body>, where Enter and Space do nothing and an overlay's Tab starts over.
 * Installed once for the page: when the focused control leaves the document and
 * the focus went nowhere, the focus moves to the control now standing in its
 * place, the next item's first, else the previous item's, else the list's or
 * the view's own control further out. A view that knows a better place says so
 * beforehand with `focusOnLoss`.
 */
import { isTabbable, tabbables, topLayerContainer } from './ModalLayer';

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

const firstControlOf = (el: Element): HTMLElement | undefined => (isTabbable(el) ? el : tabbables(el)[0]);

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
  const onFocusIn = (e: FocusEvent) => {
    if (e.target instanceof HTMLElement && e.target !== doc.body) last = e.target;
  };
  // A control the user left for nowhere (a click on the page's background) is no longer theirs to keep.
  // One that went disabled keeps its claim: the focus keeper or its removal settles it.
  const onFocusOut = (e: FocusEvent) => {
    const el = e.target;
    queueMicrotask(() => {
      if (el instanceof HTMLElement && el === last && el.isConnected && !el.matches(':disabled') && focusLost(doc)) last = null;
    });
  };
  const observer = new MutationObserver((records) => {
    const find = preferred;
    preferred = null;
    const el = last;
    if (!el || el.isConnected || !focusLost(doc)) return;
    last = null;
    const scope = topLayerContainer() ?? doc.body;
    const wanted = find?.();
    if (wanted && wanted.isConnected && isTabbable(wanted) && scope.contains(wanted)) {
      wanted.focus({ preventScroll: true });
      return;
    }
    const place = placeOf(el, records);
    if (place) controlAt(place.level, place.before, scope)?.focus({ preventScroll: true });
  });
  observer.observe(doc.body, { childList: true, subtree: true });
  doc.addEventListener('focusin', onFocusIn);
  doc.addEventListener('focusout', onFocusOut);
  return () => {
    observer.disconnect();
    doc.removeEventListener('focusin', onFocusIn);
    doc.removeEventListener('focusout', onFocusOut);
  };
}
