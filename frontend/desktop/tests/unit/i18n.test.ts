import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { afterEach, describe, expect, it, vi } from 'vitest';
import i18n, { NAMESPACES } from '../../src/i18n';
import messageKeys from './messageKeys.json';
import { containsCjk, normalizeLanguage, systemLanguage } from '../../src/i18n/language';
import { relativeTime } from '../../src/i18n/relativeTime';
import { translationCache } from '../../src/i18n/translationCache';

const SRC = resolve(__dirname, '../../src');
const LOCALES = join(SRC, 'i18n/locales');
const LANGS = ['en', 'zh-CN', 'zh-TW'];

const catalogue = (lng: string, ns: string): Record<string, string> =>
  JSON.parse(readFileSync(join(LOCALES, lng, `${ns}.json`), 'utf8'));

afterEach(async () => {
  await i18n.changeLanguage('en');
  vi.restoreAllMocks();
});

describe('language detection with the shell', () => {
  afterEach(() => {
    delete (window as { __TOVRIN__?: unknown }).__TOVRIN__;
    localStorage.clear();
  });
  // The shell hands its own language (the stored choice, else the session's)
  // and the session's; the page starts from its own stored choice, else the
  // shell's, and "System" is the session's, never the browser's or the choice.
  it.each([
    [null, 'zh-CN', 'zh-CN', 'en-US', 'zh-CN', 'zh-CN'],
    [null, 'zh-TW', 'zh-TW', 'zh-CN', 'zh-TW', 'zh-TW'],
    [null, 'en', 'en', 'zh-CN', 'en', 'en'],
    ['en', 'zh-CN', 'zh-CN', 'zh-CN', 'en', 'zh-CN'],
    [null, 'zh-CN', 'en', 'zh-CN', 'zh-CN', 'en'],
    ['zh-TW', 'zh-TW', 'en', 'en-US', 'zh-TW', 'en'],
    [null, 'klingon', undefined, 'zh-HK', 'zh-TW', 'zh-TW'],
    [null, undefined, undefined, 'zh-SG', 'zh-CN', 'zh-CN'],
  ])('stored %s, shell %s, session %s, browser %s -> %s, System %s', async (stored, shell, session, browser, lang, system) => {
    localStorage.clear();
    if (stored !== null) localStorage.setItem('tovrin_language', stored);
    Object.defineProperty(window, '__TOVRIN__', {
      value: { invoke: vi.fn(), listen: vi.fn(), language: shell, systemLanguage: session },
      configurable: true,
    });
    vi.spyOn(navigator, 'language', 'get').mockReturnValue(browser);
    await i18n.changeLanguage();
    expect(i18n.resolvedLanguage).toBe(lang);
    expect(systemLanguage()).toBe(system);
  });
});

describe('normalizeLanguage', () => {
  it.each([
    ['zh-HK', 'zh-TW'],
    ['zh-TW', 'zh-TW'],
    ['zh-Hant-MO', 'zh-TW'],
    ['ZH-hant', 'zh-TW'],
    ['zh-SG', 'zh-CN'],
    ['zh', 'zh-CN'],
    ['zh-Hans-HK', 'zh-CN'],
    ['pt-BR', 'en'],
    ['en-GB', 'en'],
    ['', 'en'],
  ])('%s -> %s', (tag, lang) => {
    expect(normalizeLanguage(tag)).toBe(lang);
  });
});

describe('language detection', () => {
  async function detectWith(stored: string | null, system: string) {
    localStorage.clear();
    if (stored !== null) localStorage.setItem('tovrin_language', stored);
    vi.spyOn(navigator, 'language', 'get').mockReturnValue(system);
    await i18n.changeLanguage(); // runs the detectors again, as a new start would
    const lang = i18n.resolvedLanguage;
    expect(localStorage.getItem('tovrin_language')).toBe(stored);
    localStorage.clear();
    return lang;
  }

  it.each([
    [null, 'zh-HK', 'zh-TW'],
    [null, 'fr-FR', 'en'],
    ['zh-CN', 'en-US', 'zh-CN'],
    ['en', 'zh-TW', 'en'],
    ['fr', 'zh-SG', 'zh-CN'],
    ['zh-cn', 'en-US', 'en'],
  ])('stored %s, system %s -> %s, also the document language', async (stored, system, lang) => {
    expect(await detectWith(stored, system)).toBe(lang);
    expect(document.documentElement.lang).toBe(lang);
  });
});

describe('plurals and placeholders', () => {
  it.each([
    ['en', 1, '1 minute ago'],
    ['en', 5, '5 minutes ago'],
    ['zh-CN', 1, '1 分钟前'],
    ['zh-TW', 3, '3 分鐘前'],
  ])('%s count %i', async (lng, count, text) => {
    await i18n.changeLanguage(lng);
    expect(i18n.t('time.minutes_ago', { count })).toBe(text);
  });

  it('falls back to English, then to the key', async () => {
    await i18n.changeLanguage('zh-CN');
    i18n.addResource('en', 'common', 'only.english', 'English only');
    expect(i18n.t('only.english')).toBe('English only');
    expect(i18n.t('no.such.key')).toBe('no.such.key');
  });

  it('placeholders are inserted unchanged', () => {
    expect(i18n.t('backend.health.portOwnedByOther', { port: 7827, name: '<b>x</b>', pid: 12 })).toBe(
      'Another program is using port 7827 (<b>x</b>, PID 12). Quit it, then restart the sync server.',
    );
  });
});

describe('relativeTime', () => {
  const now = Date.parse('2025-06-01T12:00:00Z');
  const ago = (ms: number) => new Date(now - ms).toISOString();
  it.each([
    [ago(90_000), 'just now'],
    [ago(-600_000), 'just now'],
    [ago(2 * 60_000), '2 minutes ago'],
    [ago(59 * 60_000), '59 minutes ago'],
    [ago((2 * 60 + 59) * 60_000), '2 hours ago'],
    [ago(60 * 60_000), '1 hour ago'],
    [ago(25 * 3_600_000), '1 day ago'],
    [ago(49 * 3_600_000), '2 days ago'],
    ['not a date', 'just now'],
  ])('%s -> %s', (date, text) => {
    expect(relativeTime(date, now)).toBe(text);
  });
});

describe('containsCjk', () => {
  it.each([
    ['hello', false],
    ['你好', true],
    ['\u3400', true],
    ['カタカナ', false],
    ['mixed 字', true],
  ])('%s -> %s', (text, has) => {
    expect(containsCjk(text)).toBe(has);
  });
});

describe('translationCache', () => {
  it('evicts the oldest of 500 entries, also when the stored key exists', () => {
    translationCache.clear();
    for (let i = 0; i < 500; i++) translationCache.set(`t${i}`, 'en', `v${i}`);
    translationCache.set('t1', 'en', 'again'); // full: t0 goes first
    expect(translationCache.get('t0', 'en')).toBeUndefined();
    expect(translationCache.get('t1', 'en')).toBe('again');
    translationCache.set('t500', 'en', 'v500'); // fills the gap
    expect(translationCache.get('t1', 'en')).toBe('again');
    translationCache.set('t501', 'en', 'v501'); // evicts t1, which kept its place
    expect(translationCache.get('t1', 'en')).toBeUndefined();
    expect(translationCache.get('t2', 'en')).toBe('v2');
    expect(translationCache.size).toBe(500);
  });

  it('keys by text and language', () => {
    translationCache.clear();
    translationCache.set('你好', 'en', 'hello');
    expect(translationCache.get('你好', 'zh-CN')).toBeUndefined();
    expect(translationCache.get('你好', 'en')).toBe('hello');
  });
});

describe('catalogue', () => {
  // The expected keys per namespace, plural pairs apart, and the few keys our
  // own changes added on top of them.
  const expected = messageKeys as {
    catalogue: Record<string, { keys: string[]; plurals: string[] }>;
    ownAdditions: Record<string, string[]>;
    ownPlurals?: Record<string, string[]>;
    // Texts that name a count and have an English singular beside them (Chinese needs none).
    ownEnglishOne?: Record<string, string[]>;
  };

  it('names the namespaces of NAMESPACES, in its order', () => {
    expect(Object.keys(expected.catalogue)).toEqual([...NAMESPACES]);
  });

  it.each(NAMESPACES.map((ns) => [ns]))('%s: holds exactly the expected keys in all three languages', (ns) => {
    const { keys } = expected.catalogue[ns]!;
    const plurals = [...expected.catalogue[ns]!.plurals, ...(expected.ownPlurals?.[ns] ?? [])];
    const own = expected.ownAdditions[ns] ?? [];
    const plain = [...keys, ...own];
    const ones = (expected.ownEnglishOne?.[ns] ?? []).map((k) => `${k}_one`);
    const en = [...plain, ...ones, ...plurals.flatMap((k) => [`${k}_one`, `${k}_other`])].sort();
    const zh = [...plain, ...plurals.map((k) => `${k}_other`)].sort();
    expect(Object.keys(catalogue('en', ns)).sort()).toEqual(en);
    expect(Object.keys(catalogue('zh-CN', ns)).sort()).toEqual(zh);
    expect(Object.keys(catalogue('zh-TW', ns)).sort()).toEqual(zh);
  });

  it('every text is a non-empty string; placeholders and inline markup agree across languages', () => {
    const placeholders = (s: string) => [...s.matchAll(/{{(\w+)}}/g)].map((m) => m[1]).filter((p) => p !== 'count').sort();
    const markup = (s: string) => [...s.matchAll(/<\/?\w+\s*\/?>/g)].map((m) => m[0].replace(/\s/g, '')).sort();
    for (const ns of NAMESPACES) {
      const en = catalogue('en', ns);
      for (const lng of LANGS) {
        for (const [key, text] of Object.entries(catalogue(lng, ns))) {
          expect(typeof text === 'string' && text.trim().length > 0, `${lng}/${ns}/${key}`).toBe(true);
          if (lng === 'en') continue;
          const base = en[key]!;
          expect(placeholders(text), `${lng}/${ns}/${key}`).toEqual(placeholders(base));
          expect(markup(text), `${lng}/${ns}/${key}`).toEqual(markup(base));
        }
      }
    }
  });

  it('Chinese texts use full-width colons after Chinese words', () => {
    // "排序: 城市" reads as a typo in a Chinese window; "排序：城市" is what a reader expects.
    const ascii = /[\u3400-\u9FFF\uFF00-\uFFEF\u3000-\u303F]\s*:|:\s*[\u3400-\u9FFF]/;
    const wrong: string[] = [];
    for (const lng of ['zh-CN', 'zh-TW']) {
      for (const ns of NAMESPACES) {
        for (const [key, text] of Object.entries(catalogue(lng, ns))) if (ascii.test(text)) wrong.push(`${lng}/${ns}:${key}: ${text}`);
      }
    }
    expect(wrong).toEqual([]);
  });

  it('Chinese texts keep a value that can be Latin apart from the Chinese beside it', () => {
    // "移除 Pixel 8失败" runs a name into the Chinese; a space (or a bracket, a quote) stands between.
    // Values that are Chinese words in a Chinese window may touch: the noun of a count, a suffix
    // that brings its own brackets.
    const CHINESE_VALUES: Record<string, string[]> = {
      'activity:aiProcessing.filesFailed': ['filesLabel'],
      'settings:advancedModel.download.ready': ['size'],
    };
    const ideograph = /[\u3400-\u4DBF\u4E00-\u9FFF]/;
    const glued: string[] = [];
    for (const lng of ['zh-CN', 'zh-TW']) {
      for (const ns of NAMESPACES) {
        for (const [key, raw] of Object.entries(catalogue(lng, ns))) {
          // Inline markup is not drawn, so what stands on either side of it touches.
          const text = raw.replace(/<\/?\w+\s*\/?>/g, '');
          for (const m of text.matchAll(/{{(\w+)}}/g)) {
            const before = text[m.index - 1] ?? '';
            const after = text[m.index + m[0].length] ?? '';
            const allowed = CHINESE_VALUES[`${ns}:${key.replace(/_other$/, '')}`]?.includes(m[1]!) ?? false;
            if ((ideograph.test(before) || ideograph.test(after)) && !allowed) glued.push(`${lng}/${ns}:${key}: ${raw}`);
          }
        }
      }
    }
    expect(glued).toEqual([]);
  });

  it('English texts word a count by its forms, never with "(s)"', () => {
    const hedged: string[] = [];
    for (const ns of NAMESPACES) {
      for (const [key, text] of Object.entries(catalogue('en', ns))) if (/\w\((s|es)\)/.test(text)) hedged.push(`${ns}:${key}: ${text}`);
    }
    expect(hedged).toEqual([]);
  });

  describe('words', () => {
    // Per language: a word not to use, the one to use, and where the word is right after all
    // (a native text has no English beside it, so such a word passes there).
    // The trash is the Linux file managers' word (GTK's and GLib's own translations on Debian);
    // the library is the name of its group in the sidebar.
    const AVOID: [lng: string, word: string, instead: string, rightWhenEnglish?: RegExp][] = [
      ['zh-CN', '废纸篓', '回收站'],
      ['zh-CN', '垃圾桶', '回收站'],
      ['zh-CN', '资料库', '图库'],
      ['zh-CN', '媒体库', '图库'],
      ['zh-TW', '回收筒', '垃圾桶'],
      ['zh-TW', '廢紙簍', '垃圾桶'],
      ['zh-TW', '媒體庫', '圖庫'],
      ['zh-TW', '資料庫', '圖庫', /\b(database|DB)\b/i],
    ];
    const wrongIn = (lng: string, text: string, english?: string) =>
      AVOID.filter(([l, word, , right]) => l === lng && text.includes(word) && !(right && (english === undefined || right.test(english)))).map(
        ([, word, instead]) => `${word} → ${instead}`,
      );

    it('the catalogues say the trash and the library in each language\'s one word', () => {
      const wrong: string[] = [];
      for (const lng of ['zh-CN', 'zh-TW']) {
        for (const ns of NAMESPACES) {
          const en = catalogue('en', ns);
          for (const [key, text] of Object.entries(catalogue(lng, ns))) {
            for (const w of wrongIn(lng, text, en[key] ?? en[key.replace(/_other$/, '_one')])) wrong.push(`${lng}/${ns}:${key}: ${w}`);
          }
        }
      }
      expect(wrong).toEqual([]);
    });

    it('so do the shell\'s own Chinese texts', () => {
      // A native text is taken as the language whose catalogue alone uses one of its characters.
      const chars = (lng: string) => new Set(NAMESPACES.flatMap((ns) => Object.values(catalogue(lng, ns)).flatMap((t) => [...t])));
      const simplified = chars('zh-CN');
      const traditional = chars('zh-TW');
      const languageOf = (whole: string) => {
        // The words looked for say nothing of the language: 垃圾桶 is in zh-TW's catalogue alone.
        const text = AVOID.reduce((rest, [, word]) => rest.replaceAll(word, ''), whole);
        const cn = [...text].some((c) => containsCjk(c) && simplified.has(c) && !traditional.has(c));
        const tw = [...text].some((c) => containsCjk(c) && traditional.has(c) && !simplified.has(c));
        return cn === tw ? null : cn ? 'zh-CN' : 'zh-TW';
      };
      const NATIVE = resolve(__dirname, '../../../../desktop/shell/src');
      const files: string[] = [];
      const walk = (dir: string) => {
        for (const name of readdirSync(dir)) {
          const p = join(dir, name);
          if (statSync(p).isDirectory()) walk(p);
          else if (/\.(cpp|hpp)$/.test(name)) files.push(p);
        }
      };
      walk(NATIVE);
      const texts = files.flatMap((file) =>
        [...readFileSync(file, 'utf8').matchAll(/"((?:[^"\\\n]|\\.)*)"/g)]
          .map((m) => m[1]!)
          .filter(containsCjk)
          .map((text) => ({ file: file.replace(NATIVE, 'src'), text })),
      );
      expect(texts.length).toBeGreaterThan(0);
      // Written alike in both: only a word that is right in neither.
      const rightSomewhere = (word: string) => AVOID.some(([, w, instead, right]) => instead === word || (w === word && right));
      const wrong = texts.flatMap(({ file, text }) => {
        const lng = languageOf(text);
        const words = lng
          ? wrongIn(lng, text)
          : AVOID.filter(([, word]) => text.includes(word) && !rightSomewhere(word)).map(([, word, instead]) => `${word} → ${instead}`);
        return words.map((w) => `${file}: ${text}: ${w}`);
      });
      expect(wrong).toEqual([]);
    });
  });

  it('every key the code uses exists in English', () => {
    const files: string[] = [];
    const walk = (dir: string) => {
      for (const name of readdirSync(dir)) {
        const p = join(dir, name);
        if (statSync(p).isDirectory()) walk(p);
        else if (/\.(ts|tsx)$/.test(name) && !/\.test\./.test(name)) files.push(p);
      }
    };
    walk(SRC);
    const missing: string[] = [];
    let used = 0;
    for (const file of files) {
      const code = readFileSync(file, 'utf8');
      const fileNs =
        code.match(/useTranslation\(\s*['"](\w+)['"]/)?.[1] ?? code.match(/_NS = ['"](\w+)['"]/)?.[1] ?? 'common';
      const keys = [
        ...code.matchAll(/\b(?:t|translate)\(\s*['"]([\w.:-]+)['"]/g),
        ...code.matchAll(/i18nKey=["']([\w.:-]+)["']/g),
        // A text said later, maybe off its page (`{ key: 'settings:…' }`), names its namespace.
        ...code.matchAll(/\bkey:\s*['"](\w+:[\w.-]+)['"]/g),
      ].map((m) => m[1]!);
      for (const raw of keys) {
        used++;
        const [ns, key] = raw.includes(':') ? raw.split(':', 2) : [fileNs, raw];
        const en = catalogue('en', ns!);
        if (!(key! in en) && !(`${key}_other` in en)) missing.push(`${file.replace(SRC, 'src')}: ${raw}`);
      }
    }
    expect(used).toBeGreaterThan(0);
    expect(missing).toEqual([]);
  });

  it('the start and error screens take their texts from common, the one namespace in the main script', () => {
    // The other namespaces may still be on their way while these show.
    const files = [...readdirSync(join(SRC, 'boot')).map((f) => join(SRC, 'boot', f)), join(SRC, 'api/errorText.ts')];
    const elsewhere: string[] = [];
    for (const file of files) {
      const code = readFileSync(file, 'utf8');
      const named = [
        ...code.matchAll(/useTranslation\(\s*\[?\s*['"](\w+)['"]/g),
        ...code.matchAll(/['"`](\w+):[\w.-]+['"`]/g),
      ].map((m) => m[1]!);
      for (const ns of named) if ((NAMESPACES as readonly string[]).includes(ns) && ns !== 'common') elsewhere.push(`${file.replace(SRC, 'src')}: ${ns}`);
    }
    expect(elsewhere).toEqual([]);
  });
});
