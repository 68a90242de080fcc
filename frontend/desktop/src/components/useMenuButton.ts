import { useEffect, useLayoutEffect, useRef, type FocusEvent, type KeyboardEvent } from 'react';
import { isDestructive } from './safeFocus';

/** The entries of a menu that can be chosen now. */
const entriesOf = (menu: HTMLElement | null) => Array.from(menu?.querySelectorAll<HTMLElement>('[role^="menuitem"]:not([disabled])') ?? []);

/**
 * A menu's arrow keys, Home and End: focus goes to the entry the key names. Whether the
 * key was one of them (the caller then takes it from the page).
 */
export function walkMenu(e: { key: string }, menu: HTMLElement | null): boolean {
  const list = entriesOf(menu);
  const n = list.length;
  if (!['ArrowDown', 'ArrowUp', 'Home', 'End'].includes(e.key)) return false;
  if (n === 0) return true;
  const at = list.indexOf(document.activeElement as HTMLElement);
  const to = e.key === 'ArrowDown' ? (at + 1) % n : e.key === 'ArrowUp' ? (at < 0 ? n - 1 : (at - 1 + n) % n) : e.key === 'Home' ? 0 : n - 1;
  list[to]!.focus();
  return true;
}

/**
 * The keyboard of a button's drop-down menu: opening puts focus on its checked (or
 * first safe) entry, else on the menu itself, the arrow keys, Home and End walk the entries, Escape closes it and
 * goes back to the button, and Tab out of it or a press outside closes it.
 */
export function useMenuButton(open: boolean, setOpen: (open: boolean) => void) {
  const wrapperRef = useRef<HTMLDivElement>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    const menu = menuRef.current;
    if (!open || !menu) return;
    const list = entriesOf(menu);
    // Never on an entry that destroys: the key that opened the menu, pressed again, would choose it.
    const start = list.find((el) => el.getAttribute('aria-checked') === 'true') ?? list.find((el) => !isDestructive(el));
    if (!start && !menu.hasAttribute('tabindex')) menu.tabIndex = -1;
    (start ?? menu).focus({ preventScroll: true });
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (!wrapperRef.current?.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open, setOpen]);

  const onKeyDown = (e: KeyboardEvent) => {
    if (!open) return;
    if (e.key === 'Escape') {
      // The menu's alone: a page or overlay below does not also close.
      e.preventDefault();
      e.stopPropagation();
      setOpen(false);
      buttonRef.current?.focus();
      return;
    }
    if (walkMenu(e, menuRef.current)) e.preventDefault();
  };

  // Focus that moves on to a control outside (Tab) closes the menu; focus that goes to
  // nothing (a press on something that takes no focus) is left to the press handler.
  const onBlur = (e: FocusEvent) => {
    const to = e.relatedTarget;
    if (open && to instanceof Node && !wrapperRef.current?.contains(to)) setOpen(false);
  };

  return {
    // For an entry that hands the focus back to the button as it closes the menu.
    buttonRef,
    wrapperProps: { ref: wrapperRef, onKeyDown, onBlur },
    /** The menu button's own: spread on it, with its label and look beside. */
    buttonProps: { ref: buttonRef, type: 'button' as const, 'aria-haspopup': 'menu' as const, 'aria-expanded': open, onClick: () => setOpen(!open) },
    /** The menu's own: spread on the element that holds the entries. */
    menuProps: { ref: menuRef, role: 'menu' as const },
  };
}
