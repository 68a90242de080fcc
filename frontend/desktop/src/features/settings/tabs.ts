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

export const SCROLL_LOOK_INTERVAL_MS = 200;
export const SCROLL_LOOKS = 21;

/**
 * Looks for the element every 200 ms and scrolls it into the middle of the
 * view once found; gives up after the 21st look. Answers a stop function.
 */
export function scrollToWhenPresent(id: string, doc: Document = document): () => void {
  let looks = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const look = () => {
    timer = null;
    looks += 1;
    const el = doc.getElementById(id);
    if (el) {
      el.scrollIntoView({ behavior: 'smooth', block: 'center' });
      return;
    }
    if (looks < SCROLL_LOOKS) timer = setTimeout(look, SCROLL_LOOK_INTERVAL_MS);
  };
  timer = setTimeout(look, SCROLL_LOOK_INTERVAL_MS);
  return () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
}
