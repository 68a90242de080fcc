/**
 * What a focus the user did not place may land on. A control that deletes,
 * removes, resets or overwrites carries `data-destructive` (the lint holds the
 * mark on every such label), and a link opens another page: a second Enter on
 * either, pressed for what was there a moment ago, would do what nobody asked.
 */

/** The mark of a control that deletes, removes, resets or overwrites. */
const DESTRUCTIVE = '[data-destructive="true"]';

/** The frame's parts (the page's main area, the sidebar, the status strip): focus moved for the user stays in the one they acted in. */
const FOCUS_REGION = '[data-focus-region]';
const PAGE_REGION = '[data-focus-region="page"]';

/** The page's placeholder while its code loads: the page is not drawn yet. */
export const PAGE_LOADING = '[data-page-loading]';

export function isDestructive(el: Element): boolean {
  return el.closest(DESTRUCTIVE) !== null;
}

/** Whether focus the user did not place may be put on `el`: not destructive, not a link away. */
export function safeLanding(el: Element): boolean {
  return !isDestructive(el) && !el.matches('a[href]');
}

/** The part of the frame `el` stands in, if any. */
export function regionOf(el: Element | null | undefined): HTMLElement | null {
  return el?.closest<HTMLElement>(FOCUS_REGION) ?? null;
}

/** The page's main area, when the frame is drawn. */
export function pageRegion(doc: Document = document): HTMLElement | null {
  return doc.querySelector<HTMLElement>(PAGE_REGION);
}

/**
 * A held Return or Space acts once. Its repeats are dropped on a destructive control, so a
 * press meant for the control before it (which went away) cannot go on there; and, whatever
 * holds the focus, once the press has moved the focus (opened a menu or a dialog, closed one,
 * removed its row), so the repeats cannot walk on through what the press brought up. They are
 * dropped until the key is released. Repeats on a control that keeps the focus (Next in a
 * viewer) and every other key (arrows in a list, letters in a field) repeat as before.
 */
export function installRepeatGuard(doc: Document = document): () => void {
  // Per held key: the element its press went to, and whether its repeats are dropped now.
  const held = new Map<string, { target: EventTarget | null; dropping: boolean }>();
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key !== 'Enter' && e.key !== ' ') return;
    if (!e.repeat) {
      held.set(e.key, { target: e.target, dropping: false });
      return;
    }
    const press = held.get(e.key);
    // A repeat with no press seen here: the press went elsewhere (another window, before the page).
    const moved = !press || press.dropping || doc.activeElement !== press.target || !(press.target instanceof Node && press.target.isConnected);
    if (press) press.dropping = moved;
    if (moved || (e.target instanceof Element && isDestructive(e.target))) {
      e.preventDefault();
      e.stopPropagation();
    }
  };
  const onKeyUp = (e: KeyboardEvent) => {
    held.delete(e.key);
  };
  doc.addEventListener('keydown', onKeyDown, true);
  doc.addEventListener('keyup', onKeyUp, true);
  return () => {
    doc.removeEventListener('keydown', onKeyDown, true);
    doc.removeEventListener('keyup', onKeyUp, true);
  };
}
