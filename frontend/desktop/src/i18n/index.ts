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
// main script; the other namespaces arrive with `loadPageCatalogues`, before the app is drawn.
const common = import.meta.glob<Catalogue>('./locales/*/common.json', { eager: true, import: 'default' });

function buildResources(): Resource {
  const resources: Resource = {};
  for (const lng of SUPPORTED_LANGUAGES) resources[lng] = { common: common[`./locales/${lng}/common.json`] ?? {} };
  return resources;
}

let pageCatalogues: Promise<void> | null = null;

/**
 * Adds every namespace but `common`, in all three languages (so a language switch
 * stays immediate). Loads once; after a failed load the next call tries again.
 */
export function loadPageCatalogues(): Promise<void> {
  pageCatalogues ??= import('./pageCatalogues').then(
    ({ PAGE_CATALOGUES }) => {
      for (const lng of SUPPORTED_LANGUAGES) {
        for (const ns of NAMESPACES) {
          if (ns === 'common') continue;
          i18n.addResourceBundle(lng, ns, PAGE_CATALOGUES[`./locales/${lng}/${ns}.json`] ?? {}, true, true);
        }
      }
    },
    (error: unknown) => {
      pageCatalogues = null;
      throw error;
    },
  );
  return pageCatalogues;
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
