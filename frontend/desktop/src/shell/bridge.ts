// The one module that knows the shell's page channel. The shell injects
// `window.__TOVRIN__` into the top frame of its own origin only.

interface TovrinChannel {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  /** The shell's language: the stored choice, else the session's (i18n/language.ts reads both: it sits below this layer). */
  readonly language?: string;
  /** The session's own language, which "System default" names and applies. */
  readonly systemLanguage?: string;
}

declare global {
  interface Window {
    __TOVRIN__?: TovrinChannel;
  }
}

function channel(): TovrinChannel {
  const c = typeof window !== 'undefined' ? window.__TOVRIN__ : undefined;
  if (!c) throw new Error('Not running inside the Tovrin Sync AI shell');
  return c;
}

export function isInShell(): boolean {
  return typeof window !== 'undefined' && window.__TOVRIN__ !== undefined;
}

/** The answer is `unknown`: the shell is another program, so each site reads what it needs from it. */
export function callShell(name: string, args?: Record<string, unknown>): Promise<unknown> {
  try {
    return channel().invoke(name, args ?? {});
  } catch (e) {
    return Promise.reject(e);
  }
}

export function onShellEvent(event: string, handler: (payload: unknown) => void): Promise<() => void> {
  try {
    return channel().listen(event, handler);
  } catch (e) {
    return Promise.reject(e);
  }
}
