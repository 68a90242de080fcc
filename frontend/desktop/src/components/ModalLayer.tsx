import { useLayoutEffect, useRef, type ReactNode, type RefObject } from 'react';
import { isDestructive, regionOf, safeLanding } from './safeFocus';

/**
 * The keyboard side of every overlay: focus goes in when it opens, Tab stays
 * inside, Escape and the overlay's own keys reach only the topmost one, and
 * focus goes back to what opened it when it closes.
 */

export interface ModalLayerOptions {
  /** Escape on the topmost overlay; without it Escape does nothing there (and nothing below). */
  onEscape?: () => void;
  /** Other keys pressed while this overlay is the topmost one (not those typed into a field). */
  onKey?: (e: KeyboardEvent) => void;
  /** A dialog that stays mounted and is only shown or hidden. */
  active?: boolean;
  /** Drawn above every page overlay whenever it opens (the pairing dialogs). */
  above?: boolean;
  /** Where focus goes back to on close, when not the element focused at opening. */
  returnFocus?: () => HTMLElement | null;
  /**
   * The user opened it (a press, a pick, a key of theirs): it opens on its first control that
   * destroys nothing. Without it the overlay counts as one that came unasked (a phone's request, a
   * server event) and opens on its heading, so a key the user was typing elsewhere grants nothing.
   */
  asked?: boolean;
}

interface Layer {
  order: number;
  above: boolean;
  container: () => HTMLElement | null;
  options: () => ModalLayerOptions;
}

const layers: Layer[] = [];
let nextOrder = 0;
let lastTabBack = false;
// The last element that held focus: the opener when a control went disabled (or away)
// as it opened its overlay and focus fell to <body>.
let lastFocused: HTMLElement | null = null;

function topLayer(): Layer | undefined {
  let top: Layer | undefined;
  for (const l of layers) {
    if (!top || Number(l.above) > Number(top.above) || (l.above === top.above && l.order > top.order)) top = l;
  }
  return top;
}

/** The element of the overlay that holds the keyboard now, if any. */
export function topLayerContainer(): HTMLElement | null {
  return topLayer()?.container() ?? null;
}

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), video[controls], audio[controls], [tabindex]:not([tabindex="-1"]), [contenteditable="true"]';

const visited = (el: HTMLElement) => el.tabIndex >= 0 && !el.closest('[inert], fieldset[disabled]') && el.getClientRects().length > 0;

/** Whether Tab visits `el` itself (a radio of a group aside). */
export function isTabbable(el: Element): el is HTMLElement {
  return el instanceof HTMLElement && el.matches(FOCUSABLE) && visited(el);
}

/** The elements Tab visits inside a container, in order. */
export function tabbables(container: Element): HTMLElement[] {
  const all = Array.from(container.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(visited);
  // Of a radio group Tab visits the checked one only.
  return all.filter((el) => {
    if (!(el instanceof HTMLInputElement) || el.type !== 'radio' || el.checked || !el.name) return true;
    return !all.some((o) => o instanceof HTMLInputElement && o.type === 'radio' && o.name === el.name && o.checked);
  });
}

/** Whether focus can be put on `el` now: still in the page, shown, not disabled or inert. */
function canFocus(el: HTMLElement): boolean {
  return (
    el.isConnected &&
    (el.matches(FOCUSABLE) || el.hasAttribute('tabindex')) &&
    !el.matches(':disabled') &&
    !el.closest('[inert], fieldset[disabled]') &&
    el.getClientRects().length > 0
  );
}

/**
 * The controls around `opener` (itself left out) in its own part of the frame, and how many of
 * them come before it; none that deletes or leads to another page, which a stand-in must never be.
 */
function controlsAround(opener: HTMLElement, container: HTMLElement | null): { around: HTMLElement[]; slot: number } {
  const around = tabbables(regionOf(opener) ?? document.body).filter((el) => el !== opener && !container?.contains(el) && safeLanding(el));
  const slot = around.filter((el) => el.compareDocumentPosition(opener) & Node.DOCUMENT_POSITION_FOLLOWING).length;
  return { around, slot };
}

/**
 * Where focus goes back to: the opener, or when that went away or cannot take focus,
 * the nearest control that stood beside it when the overlay opened (the next one first).
 */
function returnTarget(back: HTMLElement | null, near: { around: HTMLElement[]; slot: number }, within: HTMLElement | undefined): HTMLElement | null {
  const ok = (el: HTMLElement | undefined): el is HTMLElement => !!el && canFocus(el) && (!within || within.contains(el));
  if (ok(back ?? undefined)) return back;
  const { around, slot } = near;
  for (let d = 0; d < around.length; d++) {
    if (ok(around[slot + d])) return around[slot + d]!;
    if (ok(around[slot - d - 1])) return around[slot - d - 1]!;
  }
  return null;
}

/** The heading that names an overlay: the element its label points at, else its first heading. */
function headingOf(container: HTMLElement): HTMLElement | null {
  const named = container.matches('[aria-labelledby]') ? container : container.querySelector('[aria-labelledby]');
  const labelled = named?.getAttribute('aria-labelledby')?.split(/\s+/)[0];
  const byLabel = labelled ? document.getElementById(labelled) : null;
  const heading = byLabel && container.contains(byLabel) ? byLabel : container.querySelector<HTMLElement>('h1, h2, h3, h4, [role="heading"]');
  return heading && heading.getClientRects().length > 0 ? heading : null;
}

/** Where an overlay opens: for one the user asked for, its first control that destroys nothing; else its heading. */
function openingTarget(container: HTMLElement, asked: boolean): HTMLElement | undefined {
  if (!asked) return headingOf(container) ?? undefined;
  return tabbables(container).find((el) => !isDestructive(el));
}

function focusInto(container: HTMLElement, { last = false, asked }: { last?: boolean; asked: boolean }): void {
  const list = tabbables(container);
  // An overlay opens on its first control that destroys nothing (a confirmation on its safe answer),
  // one that came unasked on its heading; with none such, on itself, where Return does nothing.
  const target = (last ? list[list.length - 1] : openingTarget(container, asked)) ?? container;
  if (!list.includes(target) && !target.hasAttribute('tabindex')) target.tabIndex = -1;
  target.focus({ preventScroll: true });
}

// The keys a focused slider moves itself by.
const SLIDER_KEYS = ['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End', 'PageUp', 'PageDown'];

function typingInto(target: EventTarget | null, key: string): boolean {
  if (!(target instanceof HTMLElement)) return false;
  // A focused player takes the arrows (seek, volume) and Space for itself.
  if (target instanceof HTMLMediaElement) return true;
  if (target.isContentEditable || target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  if (!(target instanceof HTMLInputElement)) return false;
  if (target.type === 'range') return SLIDER_KEYS.includes(key);
  return !['checkbox', 'radio', 'button', 'submit', 'reset', 'color', 'file'].includes(target.type);
}

function onKeyDown(e: KeyboardEvent): void {
  const top = topLayer();
  const container = top?.container();
  if (!top || !container || e.defaultPrevented) return;
  if (e.key === 'Tab') {
    lastTabBack = e.shiftKey;
    const list = tabbables(container);
    const active = document.activeElement;
    const inside = active instanceof Node && container.contains(active);
    if (list.length === 0) {
      e.preventDefault();
      focusInto(container, { asked: top.options().asked ?? false });
    } else if (!inside) {
      e.preventDefault();
      (e.shiftKey ? list[list.length - 1]! : list[0]!).focus();
    } else if (!e.shiftKey && active === list[list.length - 1]) {
      e.preventDefault();
      list[0]!.focus();
    } else if (e.shiftKey && active === list[0]) {
      e.preventDefault();
      list[list.length - 1]!.focus();
    }
    return;
  }
  const { onEscape, onKey } = top.options();
  if (e.key === 'Escape') {
    // Ours alone: the page's own key handlers below never see it.
    e.preventDefault();
    e.stopImmediatePropagation();
    onEscape?.();
    return;
  }
  if (onKey && !typingInto(e.target, e.key)) onKey(e);
}

// Focus that lands behind the topmost overlay (a script, a click) goes back into it.
// Checked a moment later: an overlay that is closing may hand focus back itself.
function onFocusIn(e: FocusEvent): void {
  if (e.target instanceof HTMLElement && e.target !== document.body) lastFocused = e.target;
  if (layers.length === 0 || !(e.target instanceof Node)) return;
  const target = e.target;
  setTimeout(() => {
    const top = topLayer();
    const container = top?.container();
    if (!top || !container || container.contains(target) || document.activeElement !== target) return;
    focusInto(container, { last: lastTabBack, asked: top.options().asked ?? false });
  }, 0);
}

// Installed once, before any page adds its own: Escape over an overlay stops here.
if (typeof window !== 'undefined') {
  window.addEventListener('keydown', onKeyDown);
  document.addEventListener('focusin', onFocusIn);
}

/** Makes the element of `ref` a modal layer for as long as it is mounted (and `active`). */
export function useModalLayer(ref: RefObject<HTMLElement>, options: ModalLayerOptions = {}): void {
  const active = options.active ?? true;
  const optionsRef = useRef(options);
  optionsRef.current = options;
  // Read while rendering: by the time effects run, an autofocused field inside has the focus.
  const opener = useRef<Element | null>(null);
  const wasActive = useRef(false);
  if (active && !wasActive.current) {
    const now = document.activeElement;
    // A control that went disabled as it was pressed leaves focus on <body>: it is still the opener.
    opener.current = now && now !== document.body ? now : lastFocused?.isConnected ? lastFocused : null;
  }
  wasActive.current = active;

  useLayoutEffect(() => {
    if (!active) return;
    const layer: Layer = { order: nextOrder++, above: optionsRef.current.above ?? false, container: () => ref.current, options: () => optionsRef.current };
    layers.push(layer);
    const container = ref.current;
    const focused = document.activeElement;
    // The opener: what had focus before this opened, unless that went away in the same
    // update (a menu entry that opened this dialog), then what has the focus now.
    const openedFrom = [opener.current, focused].find(
      (el): el is HTMLElement => el instanceof HTMLElement && el.isConnected && el !== document.body && !container?.contains(el),
    ) ?? null;
    // The controls around the opener, for when it is gone or disabled at closing.
    const near = openedFrom ? controlsAround(openedFrom, container) : { around: [], slot: 0 };
    const asked = optionsRef.current.asked ?? false;
    if (container && topLayer() === layer && !(focused instanceof Node && container.contains(focused))) focusInto(container, { asked });
    // Content that arrives later (a lazily loaded view): focus moves on to where it opens.
    const late =
      container && document.activeElement === container
        ? new MutationObserver(() => {
            const first = openingTarget(container, asked);
            if (!first) return;
            if (!first.hasAttribute('tabindex') && !tabbables(container).includes(first)) first.tabIndex = -1;
            late?.disconnect();
            if (document.activeElement === container) first.focus({ preventScroll: true });
          })
        : null;
    late?.observe(container!, { childList: true, subtree: true });
    return () => {
      late?.disconnect();
      const wasTop = topLayer() === layer;
      layers.splice(layers.indexOf(layer), 1);
      if (!wasTop) return;
      // Focus that the overlay's owner already moved elsewhere stays there.
      const now = document.activeElement;
      if (now && now !== document.body && !container?.contains(now)) return;
      const nextLayer = topLayer();
      const next = nextLayer?.container() ?? undefined;
      const chosen = optionsRef.current.returnFocus?.() ?? openedFrom;
      const back = returnTarget(chosen, chosen === openedFrom || !chosen?.isConnected ? near : controlsAround(chosen, container), next);
      if (back) back.focus({ preventScroll: true });
      else if (next) focusInto(next, { asked: nextLayer?.options().asked ?? false });
    };
  }, [active, ref]);
}

/** A wrapper that makes its children one modal layer. */
export function ModalLayer({ children, ...options }: ModalLayerOptions & { children: ReactNode }) {
  const ref = useRef<HTMLDivElement>(null);
  useModalLayer(ref, options);
  return <div ref={ref}>{children}</div>;
}
