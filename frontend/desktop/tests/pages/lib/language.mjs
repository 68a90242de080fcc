// What a page shows that does not belong in its language: text in the form of
// a catalogue key (whether or not the key exists) and dates written in another
// language than the interface's.
import { readFileSync, readdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const LOCALES = resolve(fileURLToPath(import.meta.url), '../../../../src/i18n/locales');

/** A sync session and an item whose reason codes the catalogue does not name, as `/__control/sync-history` adds them. */
export function unlistedReasons() {
  return {
    action: 'add',
    session: {
      id: 'hs-unlisted',
      kind: 'phone',
      state: 'completed_with_failures',
      sourceDeviceName: 'Pixel 8',
      startedAt: Math.floor(Date.now() / 1000) - 60,
      uploadedCount: 3,
      failedCount: 1,
      terminalReasonCode: 'storage_full',
      attempts: [],
    },
    items: [{ id: 'it-unlisted', filename: 'IMG_0001.HEIC', state: 'failed', resolvedAt: null, reasonCode: 'already_in_trash' }],
  };
}

/** The system locale each interface language is checked under: always another language. */
export const FOREIGN_SYSTEM = { en: 'zh-CN', 'zh-CN': 'en-US', 'zh-TW': 'en-US' };

/** The catalogue's namespaces, one file each in every language's folder: the page specs' one list of them. */
export const NAMESPACES = readdirSync(join(LOCALES, 'en')).map((f) => f.replace(/\.json$/, ''));

/** The texts of namespace `ns` in language `lng`, by key. */
export const catalogue = (lng, ns) => JSON.parse(readFileSync(join(LOCALES, lng, `${ns}.json`), 'utf8'));
// The first segments of every dotted key ("syncHistory", "tier", ...) and the namespaces.
const GROUPS = new Set([
  ...NAMESPACES,
  ...readdirSync(LOCALES).flatMap((lng) =>
    readdirSync(join(LOCALES, lng)).flatMap((f) =>
      Object.keys(JSON.parse(readFileSync(join(LOCALES, lng, f), 'utf8')))
        .filter((k) => k.includes('.'))
        .map((k) => k.split('.')[0]),
    ),
  ),
]);

// A dotted identifier standing alone (not inside a path, an address or a longer word),
// optionally behind a namespace and a colon.
const DOTTED = /(?<![\w/@.:-])(?:([a-z]+):)?([a-z][A-Za-z0-9]*)((?:\.[A-Za-z0-9][\w-]*)+)(?![\w/@-]|\.\w)/g;

const FILE_NAME = /\.(jpe?g|png|heic|heif|gif|webp|avif|mp4|mov|m4v|webm|mp3|m4a|wav|flac|json|txt|log|exe|onnx|gguf|zip)$/i;

/** The key-shaped parts of `text`: a known key group or a camel-cased name before the first dot. */
export function keyShaped(text) {
  const found = [];
  for (const m of text.matchAll(DOTTED)) {
    const [whole, ns, first, rest] = m;
    const camel = /[a-z][A-Z]/.test(first + rest);
    if (FILE_NAME.test(rest)) continue;
    if ((ns && NAMESPACES.includes(ns)) || GROUPS.has(first) || camel) found.push(whole);
  }
  return found;
}

const MONTH = '(?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Sept|Oct|Nov|Dec)[a-z]*\\.?';
const ENGLISH_DATES = [
  new RegExp(`\\b${MONTH} \\d{1,2}\\b`), // May 3, Mar 5
  new RegExp(`\\b\\d{1,2} ${MONTH} \\d{4}\\b`), // 3 May 2024
  /\b\d{1,2}\/\d{1,2}\/\d{4}\b/, // 5/3/2024
  /\b\d{1,2}:\d{2}(?::\d{2})?\s?[AP]M\b/, // 12:30:00 PM
];
const CHINESE_DATES = [
  /\d{1,4}\s?年/, // 2024年
  /\d{1,2}\s?月\s?\d{1,2}\s?日/, // 5月3日
  /[上下]午\s?\d/, // 下午12:30
  /\b\d{4}\/\d{1,2}\/\d{1,2}\b/, // 2024/5/3
];

/** Dates in `text` written in another language than `language`. */
export function foreignDates(text, language) {
  const patterns = language === 'en' ? CHINESE_DATES : ENGLISH_DATES;
  return patterns.map((re) => text.match(re)?.[0]).filter(Boolean);
}

/** Every text of the page: text nodes (hidden ones too) and the texts of titles, labels and placeholders. */
export function pageTexts(page) {
  return page.evaluate(() => {
    const texts = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const tag = n.parentElement?.tagName;
      if (tag !== 'SCRIPT' && tag !== 'STYLE') texts.push(n.textContent);
    }
    for (const el of document.body.querySelectorAll('[title],[aria-label],[alt],[placeholder]')) {
      for (const a of ['title', 'aria-label', 'alt', 'placeholder']) if (el.hasAttribute(a)) texts.push(el.getAttribute(a));
    }
    return texts.filter((t) => t.trim() !== '');
  });
}

/** What the page shows out of place in `language`, each as "where: text". */
export async function outOfPlace(page, language, where) {
  const found = [];
  for (const text of await pageTexts(page)) {
    for (const key of keyShaped(text)) found.push(`${where}: key ${key} in "${text.slice(0, 120)}"`);
    for (const date of foreignDates(text, language))
      found.push(`${where}: date ${date} in "${text.slice(0, 120)}" (format it with the locale of useInterfaceLocale(), see docs/architecture.md)`);
  }
  return found;
}

/** Makes the browser's own locale (Intl, toLocaleString) `locale` for this page, as a system setting would. */
export async function setSystemLocale(page, locale) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Emulation.setLocaleOverride', { locale });
  return cdp;
}
