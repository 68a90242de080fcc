export type ColorMode = 'light' | 'auto' | 'dark';
export type FontSize = 'small' | 'medium' | 'large';

const DARK_QUERY = '(prefers-color-scheme: dark)';

function systemPrefersDark(): boolean {
  try {
    return typeof window.matchMedia === 'function' && window.matchMedia(DARK_QUERY).matches;
  } catch {
    return false;
  }
}

export function applyColorMode(mode: string | undefined): void {
  const root = document.documentElement;
  const dark = mode === 'dark' ? true : mode === 'light' ? false : systemPrefersDark();
  root.classList.toggle('dark', dark);
}

let following = false;

/**
 * Re-applies the current mode whenever the system scheme flips, so "auto"
 * follows at once. Installed once per page; `currentMode` is read on every
 * change so later mode changes are honoured.
 */
export function followSystemColorScheme(currentMode: () => string | undefined): void {
  if (following) return;
  if (typeof window.matchMedia !== 'function') return;
  let mql: MediaQueryList;
  try {
    mql = window.matchMedia(DARK_QUERY);
  } catch {
    return;
  }
  following = true;
  const onChange = () => applyColorMode(currentMode());
  if (typeof mql.addEventListener === 'function') mql.addEventListener('change', onChange);
  else if (typeof mql.addListener === 'function') mql.addListener(onChange);
}

export function applyFontSize(size: string | undefined): void {
  const root = document.documentElement;
  root.classList.remove('text-scale-small', 'text-scale-large');
  if (size === 'small') root.classList.add('text-scale-small');
  else if (size === 'large') root.classList.add('text-scale-large');
}
