declare global {
  interface Window {
    __tovrinBlockWebMenu?: boolean;
  }
}

/** The web view's own menu (reload, inspect…) has no place in a desktop app. Installed once. */
export function blockWebContextMenu(): void {
  if (window.__tovrinBlockWebMenu) return;
  window.__tovrinBlockWebMenu = true;
  window.addEventListener('contextmenu', (e) => e.preventDefault(), { capture: true });
}
