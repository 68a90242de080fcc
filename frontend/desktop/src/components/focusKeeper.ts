/**
 * The browser drops the focus to <body> when the focused control goes disabled
 * (a button pressed while its action runs). When that control comes back
 * enabled and the focus is still nowhere, it takes the focus back, so the
 * keyboard user's place holds. A focus anywhere else in between ends the wait.
 */
export function installFocusKeeper(doc: Document = document): () => void {
  let waiting: MutationObserver | null = null;
  const stop = () => {
    waiting?.disconnect();
    waiting = null;
  };
  const nowhere = () => doc.activeElement === null || doc.activeElement === doc.body;

  const onFocusOut = (e: FocusEvent) => {
    const el = e.target;
    // A blur toward another element, or of a control still enabled, is the user's own move.
    if (!(el instanceof HTMLElement) || e.relatedTarget !== null || !el.matches(':disabled')) return;
    stop();
    const watch = new MutationObserver(() => {
      if (el.matches(':disabled')) return;
      stop();
      if (el.isConnected && nowhere()) el.focus({ preventScroll: true });
    });
    watch.observe(el, { attributes: true, attributeFilter: ['disabled'] });
    waiting = watch;
  };

  doc.addEventListener('focusout', onFocusOut);
  doc.addEventListener('focusin', stop);
  return () => {
    stop();
    doc.removeEventListener('focusout', onFocusOut);
    doc.removeEventListener('focusin', stop);
  };
}
