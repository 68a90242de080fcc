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
 * A key held on a destructive control acts once: its repeats are dropped, so
 * a press meant for the control before it (which went away) cannot go on here.
 */
export function installRepeatGuard(doc: Document = document): () => void {
  const onKeyDown = (e: KeyboardEvent) => {
    if (!e.repeat || (e.key !== 'Enter' && e.key !== ' ')) return;
    if (e.target instanceof Element && isDestructive(e.target)) e.preventDefault();
  };
  doc.addEventListener('keydown', onKeyDown, true);
  return () => doc.removeEventListener('keydown', onKeyDown, true);
}
