import i18n, { type Resource } from 'i18next';
import LanguageDetector from 'i18next-browser-languagedetector';
import { initReactI18next } from 'react-i18next';
import {
  SUPPORTED_LANGUAGES,
  normalizeLanguage,
  startLanguage,
  storedLanguage,
  type Language,
} from './language';

export const NAMESPACES = ['common', 'settings', 'activity', 'devices', 'library', 'people', 'chat', 'map'] as const;

type Catalogue = Record<string, string>;

// The start screens and the error screen speak from `common` alone, so only it is in the
// main script, in all three languages; the other namespaces come one language at a time
// (`loadPageTexts`): the window's before the app is drawn, another before switching to it.
const common = import.meta.glob<Catalogue>('./locales/*/common.json', { eager: true, import: 'default' });

function buildResources(): Resource {
  const resources: Resource = {};
  for (const lng of SUPPORTED_LANGUAGES) resources[lng] = { common: common[`./locales/${lng}/common.json`] ?? {} };
  return resources;
}

// One chunk per language; index.html asks for the window's beside the main script (vite.config.ts).
const PAGE_TEXT_CHUNKS: Record<Language, () => Promise<{ PAGE_TEXTS: Record<string, Catalogue> }>> = {
  en: () => import('./pageTexts.en'),
  'zh-CN': () => import('./pageTexts.zh-CN'),
  'zh-TW': () => import('./pageTexts.zh-TW'),
};

const pageTexts = new Map<Language, Promise<void>>();

/** Adds every namespace but `common` in one language. Loads once; after a failed load the next call tries again. */
export function loadPageTexts(lng: Language): Promise<void> {
  let loading = pageTexts.get(lng);
  if (!loading) {
    loading = PAGE_TEXT_CHUNKS[lng]().then(
      ({ PAGE_TEXTS }) => {
        for (const ns of NAMESPACES) {
          if (ns !== 'common') i18n.addResourceBundle(lng, ns, PAGE_TEXTS[`./locales/${lng}/${ns}.json`] ?? {}, true, true);
        }
      },
      (error: unknown) => {
        pageTexts.delete(lng);
        throw error;
      },
    );
    pageTexts.set(lng, loading);
  }
  return loading;
}

/**
 * Switches the window to a language once its texts are in, so the switch is whole when it
 * happens; when they cannot be loaded it rejects and the window stays in its language.
 */
export async function switchLanguage(lng: Language): Promise<void> {
  await loadPageTexts(lng);
  await i18n.changeLanguage(lng);
}

const detector = new LanguageDetector();
detector.addDetector({ name: 'tovrinStored', lookup: () => storedLanguage() });
// The shell's language first: its own windows follow it, so the page agrees with them.
detector.addDetector({ name: 'normalizedNavigator', lookup: () => startLanguage() });

/**
 * The document's language follows the interface's: the web view picks the
 * Chinese glyph forms by it (without it, Japanese ones), and screen readers
 * take the language from it.
 */
export function applyDocumentLanguage(language: string | undefined): void {
  if (typeof document === 'undefined') return;
  document.documentElement.lang = normalizeLanguage(language ?? 'en');
}

if (!i18n.isInitialized) {
  i18n.on('languageChanged', applyDocumentLanguage);
  void i18n
    .use(detector)
    .use(initReactI18next)
    .init({
      resources: buildResources(),
      supportedLngs: [...SUPPORTED_LANGUAGES],
      fallbackLng: 'en',
      load: 'currentOnly',
      ns: [...NAMESPACES],
      defaultNS: 'common',
      keySeparator: false,
      nsSeparator: ':',
      interpolation: { escapeValue: false, prefix: '{{', suffix: '}}' },
      // Detected languages are used, never written back; only the Appearance
      // tab stores an explicit choice.
      detection: { order: ['tovrinStored', 'normalizedNavigator'], caches: [] },
      initAsync: false,
      returnNull: false,
      react: {
        useSuspense: false,
        transSupportBasicHtmlNodes: true,
        transKeepBasicHtmlNodesFor: ['br', 'strong', 'i', 'p'],
      },
    });
}

applyDocumentLanguage(i18n.resolvedLanguage ?? i18n.language);

export function currentLanguage(): Language {
  const l = i18n.resolvedLanguage ?? i18n.language;
  return (SUPPORTED_LANGUAGES as readonly string[]).includes(l) ? (l as Language) : 'en';
}

export default i18n;
