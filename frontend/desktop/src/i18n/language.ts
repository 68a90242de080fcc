export const SUPPORTED_LANGUAGES = ['en', 'zh-CN', 'zh-TW'] as const;
export type Language = (typeof SUPPORTED_LANGUAGES)[number];

export const LANGUAGE_STORAGE_KEY = 'tovrin_language';

export function normalizeLanguage(tag: string): Language {
  const t = String(tag ?? '').toLowerCase();
  if (t.startsWith('zh-tw') || t.startsWith('zh-hk') || t.startsWith('zh-hant')) return 'zh-TW';
  if (t.startsWith('zh')) return 'zh-CN';
  return 'en';
}

export function isSupportedLanguage(value: unknown): value is Language {
  return typeof value === 'string' && (SUPPORTED_LANGUAGES as readonly string[]).includes(value);
}

/** The system language, normalised; `en` when the browser reports none. */
export function normalizedNavigatorLanguage(): Language {
  const nav = typeof navigator !== 'undefined' ? navigator : undefined;
  const lang = nav?.language || nav?.languages?.[0];
  return lang ? normalizeLanguage(lang) : 'en';
}

/**
 * The language the desktop shell resolved from the system's settings (the same
 * rule its own windows follow); undefined outside the shell.
 */
export function shellLanguage(): Language | undefined {
  const bridge = typeof window !== 'undefined' ? (window as { __TOVRIN__?: { language?: unknown } }).__TOVRIN__ : undefined;
  return isSupportedLanguage(bridge?.language) ? bridge.language : undefined;
}

/** The language "System" means: the shell's when it gave one, else the browser's. */
export function systemLanguage(): Language {
  return shellLanguage() ?? normalizedNavigatorLanguage();
}

/** The stored explicit choice, only when it is one we support. */
export function storedLanguage(): Language | undefined {
  try {
    const v = window.localStorage.getItem(LANGUAGE_STORAGE_KEY);
    return isSupportedLanguage(v) ? v : undefined;
  } catch {
    return undefined;
  }
}

// Chinese ideographs: the unified block and extension A.
const CJK = /[\u4E00-\u9FFF\u3400-\u4DBF]/;

export function containsCjk(text: string): boolean {
  return CJK.test(text);
}
