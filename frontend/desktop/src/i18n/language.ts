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

function bridgeLanguage(field: 'language' | 'systemLanguage'): Language | undefined {
  const bridge =
    typeof window !== 'undefined'
      ? (window as { __TOVRIN__?: { language?: unknown; systemLanguage?: unknown } }).__TOVRIN__
      : undefined;
  const value = bridge?.[field];
  return isSupportedLanguage(value) ? value : undefined;
}

/**
 * The desktop shell's own language: the user's stored choice, else the
 * session's (its dialogs speak it); undefined outside the shell.
 */
export function shellLanguage(): Language | undefined {
  return bridgeLanguage('language');
}

/** The language "System" means: the session's as the shell resolved it at start, else the browser's. */
export function systemLanguage(): Language {
  return bridgeLanguage('systemLanguage') ?? normalizedNavigatorLanguage();
}

/**
 * Where the page starts when no language is stored here: the system's when "System" was
 * chosen here (the shell may still hold an older choice the server did not take), else the
 * shell's language, so the two agree.
 */
export function startLanguage(): Language {
  if (storedChoice() === 'system') return systemLanguage();
  return shellLanguage() ?? systemLanguage();
}

/** The stored explicit choice, only when it is one we support. */
export function storedLanguage(): Language | undefined {
  const v = storedChoice();
  return v === 'system' ? undefined : v;
}

/**
 * The choice made here: a language, or "system", kept so that it reaches the server
 * again at every start (the shell reads the language from the server's config).
 */
export function storedChoice(): Language | 'system' | undefined {
  try {
    const v = window.localStorage.getItem(LANGUAGE_STORAGE_KEY);
    return isSupportedLanguage(v) || v === 'system' ? v : undefined;
  } catch {
    return undefined;
  }
}

// Chinese ideographs: the unified block and extension A.
const CJK = /[\u4E00-\u9FFF\u3400-\u4DBF]/;

export function containsCjk(text: string): boolean {
  return CJK.test(text);
}
