// The settings page's tabs and the query that deep links carry.

export const SETTINGS_TABS = ['indexing', 'models', 'storage', 'connection', 'appearance', 'about', 'debug'] as const;
export type SettingsTabId = (typeof SETTINGS_TABS)[number];

export const DEFAULT_TAB: SettingsTabId = 'indexing';

/** The `tab` of a query, only when it names one of our tabs. */
export function tabFromQuery(search: string | URLSearchParams): SettingsTabId | null {
  const params = typeof search === 'string' ? new URLSearchParams(search) : search;
  const tab = params.get('tab');
  return tab !== null && (SETTINGS_TABS as readonly string[]).includes(tab) ? (tab as SettingsTabId) : null;
}

/** The element id a deep link asks to scroll to, or null. */
export function scrollTargetFromQuery(search: string | URLSearchParams): string | null {
  const params = typeof search === 'string' ? new URLSearchParams(search) : search;
  const id = params.get('scrollTo');
  return id ? id : null;
}

/** The models tab at its model-in-memory heading; the time makes each click a new location. */
export function modelsLoadLink(now: number = Date.now()): string {
  return `/settings?tab=models&scrollTo=load-model&_t=${now}`;
}

// What says the user has taken over the scrolling: from then on the link leaves the view alone.
const USER_MOVES = ['wheel', 'touchstart', 'keydown', 'pointerdown'] as const;

/**
 * Scrolls the element into the middle of the view as soon as it is drawn, however
 * long its view takes to load, and brings it back while what loads above it pushes
 * it out of view, until the user scrolls, types or clicks. Answers a stop function;
 * the page calls it when it is left or linked again.
 */
export function scrollToWhenPresent(id: string, doc: Document = document): () => void {
  const win = doc.defaultView;
  let found = false;
  const center = (el: Element) => el.scrollIntoView({ behavior: 'smooth', block: 'center' });
  const outOfView = (el: Element) => {
    const r = el.getBoundingClientRect();
    const height = win?.innerHeight ?? doc.documentElement.clientHeight;
    return r.bottom < 0 || r.top > height;
  };
  const check = () => {
    const el = doc.getElementById(id);
    if (!el) return;
    if (!found) {
      found = true;
      center(el);
    } else if (outOfView(el)) center(el);
  };
  const observer = new MutationObserver(check);
  observer.observe(doc.documentElement, { childList: true, subtree: true, attributes: true, attributeFilter: ['id', 'hidden', 'class', 'style'] });
  const stop = () => {
    observer.disconnect();
    for (const type of USER_MOVES) doc.removeEventListener(type, stop, true);
  };
  for (const type of USER_MOVES) doc.addEventListener(type, stop, true);
  check();
  return stop;
}
