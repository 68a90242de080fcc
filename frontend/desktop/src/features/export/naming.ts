// Export naming: presets, the custom path template, the checks that keep every
// name inside the chosen folder, the preview names and the stored favourite layout.

export const EXPORT_PRESETS = [
  'event-sequence',
  'date-sequence',
  'profile-date-sequence',
  'custom',
  'original-filenames',
  'by-device-month',
  'by-media-type',
] as const;
export type ExportPreset = (typeof EXPORT_PRESETS)[number];
export type ExportSource = 'library' | 'profile';

export const TEMPLATE_TOKENS = [
  '{year}',
  '{month}',
  '{day}',
  '{who}',
  '{what}',
  '{where}',
  '{sequence}',
  '{device}',
  '{mediaType}',
  '{originalFilename}',
  '{ext}',
] as const;
export type TemplateToken = (typeof TEMPLATE_TOKENS)[number];

export const SEPARATOR_PIECES = [
  { key: 'underscore', text: '_' },
  { key: 'dash', text: '-' },
  { key: 'space', text: ' ' },
  { key: 'slash', text: '/' },
  { key: 'openParen', text: ' (' },
  { key: 'closeParen', text: ')' },
] as const;

export const EVENT_SEPARATORS = ['_', '-', ' '] as const;
export type EventSeparator = (typeof EVENT_SEPARATORS)[number];
export const DATE_ORDERS = ['ymd', 'mdy', 'dmy'] as const;
export type DateOrder = (typeof DATE_ORDERS)[number];
export const DATE_SOURCES = ['photo', 'fixed'] as const;
export type DateSource = (typeof DATE_SOURCES)[number];

export const FAVORITE_KEY = 'tovrin.library.export.favorite.v2';
export const DEFAULT_TEMPLATE = '{year}{month}{day}-{who}-{what}-{where} ({sequence}){ext}';

export interface ExportLayout {
  preset: ExportPreset;
  convertToJpeg: boolean;
  customTemplate: string;
  eventSeparator: EventSeparator;
  eventSequenceStart: number;
  profileDateOrder: DateOrder;
  customDateSource: DateSource;
}

export const DEFAULT_LAYOUT: ExportLayout = {
  preset: 'event-sequence',
  convertToJpeg: false,
  customTemplate: DEFAULT_TEMPLATE,
  eventSeparator: '-',
  eventSequenceStart: 1,
  profileDateOrder: 'ymd',
  customDateSource: 'photo',
};

/** The presets a source offers, in the order they are listed. */
export function presetsFor(source: ExportSource): ExportPreset[] {
  return EXPORT_PRESETS.filter((p) => (p === 'profile-date-sequence' ? source === 'profile' : p === 'by-media-type' ? source === 'library' : true));
}

function oneOf<T extends string>(list: readonly T[], v: unknown, fallback: T): T {
  return typeof v === 'string' && (list as readonly string[]).includes(v) ? (v as T) : fallback;
}

/** The stored favourite; `stored` tells whether one was there. Bad fields take their defaults. */
export function parseFavorite(raw: string | null): { layout: ExportLayout; stored: boolean } {
  if (raw === null) return { layout: { ...DEFAULT_LAYOUT }, stored: false };
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch (e) {
    console.warn('[LibraryExportDialog] could not load export favorite:', e instanceof Error ? e.message : String(e));
    return { layout: { ...DEFAULT_LAYOUT }, stored: false };
  }
  const o = value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  const start = o.eventSequenceStart;
  return {
    stored: true,
    layout: {
      preset: oneOf(EXPORT_PRESETS, o.preset, DEFAULT_LAYOUT.preset),
      convertToJpeg: typeof o.convertToJpeg === 'boolean' ? o.convertToJpeg : DEFAULT_LAYOUT.convertToJpeg,
      customTemplate: typeof o.customTemplate === 'string' ? o.customTemplate : DEFAULT_LAYOUT.customTemplate,
      eventSeparator: oneOf(EVENT_SEPARATORS, o.eventSeparator, DEFAULT_LAYOUT.eventSeparator),
      eventSequenceStart: typeof start === 'number' && Number.isSafeInteger(start) && start > 0 ? start : DEFAULT_LAYOUT.eventSequenceStart,
      profileDateOrder: oneOf(DATE_ORDERS, o.profileDateOrder, DEFAULT_LAYOUT.profileDateOrder),
      customDateSource: oneOf(DATE_SOURCES, o.customDateSource, DEFAULT_LAYOUT.customDateSource),
    },
  };
}

export function readFavorite(): { layout: ExportLayout; stored: boolean } {
  let raw: string | null = null;
  try {
    raw = localStorage.getItem(FAVORITE_KEY);
  } catch {
    raw = null;
  }
  return parseFavorite(raw);
}

export function initialPreset(source: ExportSource, favorite: ExportPreset): ExportPreset {
  if (source === 'profile') return 'profile-date-sequence';
  return favorite === 'profile-date-sequence' ? 'event-sequence' : favorite;
}

// ---- labels ----

const FORBIDDEN = /[<>:"\\|?*\u0000-\u001f]/;
const FORBIDDEN_OR_SLASH_RUNS = /[<>:"\\|?*\u0000-\u001f/]+/g;

/** Forbidden characters and "/" become spaces; white space is collapsed. */
export function cleanLabel(text: string): string {
  return text.replace(FORBIDDEN_OR_SLASH_RUNS, ' ').replace(/\s+/g, ' ').trim();
}

export function stripExtension(filename: string): string {
  const dot = filename.lastIndexOf('.');
  return dot > 0 ? filename.slice(0, dot) : filename;
}

export function queryLabel(query: string): string {
  const label = cleanLabel(query.trim());
  return label.length > 2 ? label : '';
}

export function fileLabel(filename: string): string {
  const bare = stripExtension(filename);
  return cleanLabel(bare) || bare;
}

// ---- dates ----

export interface ExportFile {
  id: number;
  filename: string;
  mimeType: string;
  takenAt: number | null;
  ingestedAt: number | null;
  /** The phone the file came from, when the list says. */
  deviceId?: string | undefined;
}

export interface FixedDate {
  year: string;
  month: string;
  day: string;
}

const pad = (n: number, width = 2) => String(n).padStart(width, '0');

function fileTime(f: ExportFile | undefined): number | null {
  if (!f) return null;
  const t = typeof f.takenAt === 'number' && Number.isFinite(f.takenAt) ? f.takenAt : typeof f.ingestedAt === 'number' && Number.isFinite(f.ingestedAt) ? f.ingestedAt : null;
  return t;
}

/** The first file's local calendar date, else today's. */
export function fixedDateOf(first: ExportFile | undefined, nowMs: number): FixedDate {
  const t = fileTime(first);
  const d = new Date(t === null ? nowMs : Math.max(0, t) * 1000);
  return { year: pad(d.getFullYear(), 4), month: pad(d.getMonth() + 1), day: pad(d.getDate()) };
}

export function dateValid({ year, month, day }: FixedDate): boolean {
  if (!/^\d{4}$/.test(year) || !/^\d{2}$/.test(month) || !/^\d{2}$/.test(day)) return false;
  const m = Number(month);
  const d = Number(day);
  return m >= 1 && m <= 12 && d >= 1 && d <= 31;
}

function utcDate(f: ExportFile): { y: string; m: string; d: string } {
  const t = fileTime(f);
  const d = new Date(Math.max(0, t ?? 0) * 1000);
  return { y: pad(d.getUTCFullYear(), 4), m: pad(d.getUTCMonth() + 1), d: pad(d.getUTCDate()) };
}

// ---- the custom template ----

export function effectiveTemplate(template: string): string {
  const s = template.split('{ext}').join('');
  if (s === '') return '{originalFilename}';
  const last = s.slice(s.lastIndexOf('/') + 1);
  return last.includes('{originalFilename}') ? s : `${s}{ext}`;
}

export interface TemplatePart {
  kind: 'token' | 'literal';
  text: string;
}

const TOKEN_RE = /\{(?:year|month|day|who|what|where|sequence|device|mediaType|originalFilename|ext)\}/g;

export function isToken(text: string): text is TemplateToken {
  return (TEMPLATE_TOKENS as readonly string[]).includes(text);
}

export function splitTemplate(template: string): TemplatePart[] {
  const parts: TemplatePart[] = [];
  let at = 0;
  for (const m of template.matchAll(TOKEN_RE)) {
    const i = m.index ?? 0;
    if (i > at) parts.push({ kind: 'literal', text: template.slice(at, i) });
    parts.push({ kind: 'token', text: m[0] });
    at = i + m[0].length;
  }
  if (at < template.length || parts.length === 0) parts.push({ kind: 'literal', text: template.slice(at) });
  return parts;
}

export const joinParts = (parts: readonly TemplatePart[]) => parts.map((p) => p.text).join('');

export type TemplateErrorCode = 'unsafeSegment' | 'malformed' | 'unsafeCharacter' | 'unsupportedToken';

function scanSegment(segment: string): TemplateErrorCode | null {
  let i = 0;
  while (i < segment.length) {
    const c = segment[i]!;
    if (c === '}') return 'malformed';
    if (c === '{') {
      const close = segment.indexOf('}', i + 1);
      const reopen = segment.indexOf('{', i + 1);
      if (close < 0 || (reopen >= 0 && reopen < close)) return 'malformed';
      if (!isToken(segment.slice(i, close + 1))) return 'unsupportedToken';
      i = close + 1;
      continue;
    }
    if (FORBIDDEN.test(c)) return 'unsafeCharacter';
    i += 1;
  }
  return null;
}

/** Checks the effective template; null when it is safe to use. */
export function templateError(template: string): TemplateErrorCode | null {
  const segments = effectiveTemplate(template).split('/');
  if (segments.some((s) => s === '' || s === '.' || s === '..')) return 'unsafeSegment';
  for (const s of segments) {
    const code = scanSegment(s);
    if (code) return code;
  }
  return null;
}

export type EventErrorCode = 'empty' | 'unsafeSegment' | 'unsafeCharacter';

export interface Labels {
  who: string;
  what: string;
  where: string;
}

function labelError(raw: string): EventErrorCode | null {
  const t = raw.trim();
  if (t === '.' || t === '..' || t.includes('/')) return 'unsafeSegment';
  if (FORBIDDEN.test(t)) return 'unsafeCharacter';
  return null;
}

/**
 * The event preset needs one label; every label must be file-safe. `requireOne`
 * is off for the custom template, which checks only the labels it uses.
 */
export function labelsError(labels: Labels, { requireOne = true, used = ['who', 'what', 'where'] as readonly (keyof Labels)[] } = {}): EventErrorCode | null {
  if (requireOne && !labels.who.trim() && !labels.what.trim() && !labels.where.trim()) return 'empty';
  for (const key of ['who', 'what', 'where'] as const) {
    if (!used.includes(key)) continue;
    const code = labelError(labels[key]);
    if (code) return code;
  }
  return null;
}

/** The labels that a custom template uses. */
export function usedLabels(template: string): (keyof Labels)[] {
  return (['who', 'what', 'where'] as const).filter((k) => template.includes(`{${k}}`));
}

// ---- editing the parts ----

/** Inserts after the selected part (at the end when none); answers the new template and selection. */
export function insertPart(template: string, selected: number | null, text: string): { template: string; selected: number | null } {
  const hadExt = splitTemplate(template).some((p) => p.text === '{ext}');
  const parts = splitTemplate(template).filter((p) => p.text !== '{ext}' && p.text !== '');
  const at = selected !== null && selected >= 0 && selected < parts.length ? selected + 1 : parts.length;
  parts.splice(at, 0, { kind: isToken(text) ? 'token' : 'literal', text });
  const next = effectiveTemplate(joinParts(parts));
  return { template: next, selected: hadExt ? Math.min(at, splitTemplate(next).length - 1) : null };
}

/**
 * Moves a part and answers where it ended up: `{ext}` goes back to the end and a
 * literal may merge with a neighbour, so the new index is looked up in the result.
 */
export function movePartTo(template: string, index: number, to: number): { template: string; selected: number | null } {
  const parts = splitTemplate(template);
  if (index < 0 || index >= parts.length || to < 0 || to >= parts.length || index === to) return { template: effectiveTemplate(template), selected: null };
  const [moved] = parts.splice(index, 1);
  parts.splice(to, 0, moved!);
  const next = effectiveTemplate(joinParts(parts));
  const after = splitTemplate(next);
  if (moved!.text === '{ext}') {
    const ext = after.findIndex((p) => p.text === '{ext}');
    return { template: next, selected: ext >= 0 ? ext : null };
  }
  // Where the moved part starts once every {ext} is gone, as effectiveTemplate leaves it.
  const start = parts.slice(0, to).reduce((n, p) => n + (p.text === '{ext}' ? 0 : p.text.length), 0);
  let at = 0;
  const selected = after.findIndex((p) => {
    const hit = start >= at && start < at + p.text.length;
    at += p.text.length;
    return hit;
  });
  return { template: next, selected: selected >= 0 ? selected : null };
}

export function movePart(template: string, index: number, to: number): string {
  return movePartTo(template, index, to).template;
}

export function removePart(template: string, index: number): string {
  const parts = splitTemplate(template);
  if (parts.length <= 1 || parts[index]?.text === '{ext}') return template;
  parts.splice(index, 1);
  return effectiveTemplate(joinParts(parts));
}

/** Literal parts made only of separators and spaces take the new separator, at the same length. */
export function rewriteSeparators(template: string, separator: EventSeparator): string {
  return splitTemplate(template)
    .map((p) => (p.kind === 'literal' && p.text !== '' && /^[-_\s]+$/.test(p.text) ? separator.repeat(p.text.length) : p.text))
    .join('');
}

// ---- names ----

export const isVideo = (f: ExportFile) => f.mimeType.startsWith('video/');

export function extensionFor(f: ExportFile, convertToJpeg: boolean): string {
  if (convertToJpeg && f.mimeType.startsWith('image/') && f.mimeType !== 'image/jpeg') return '.jpg';
  const base = f.filename.slice(Math.max(f.filename.lastIndexOf('/'), f.filename.lastIndexOf('\\')) + 1);
  const dot = base.lastIndexOf('.');
  const ext = dot > 0 ? base.slice(dot) : '';
  // A name from outside may carry anything after its dot; only a plain extension is kept.
  if (ext.length > 1 && !FORBIDDEN.test(ext)) return ext;
  return isVideo(f) ? '.mp4' : '.jpg';
}

export function nameLabel(text: string, separator: string): string {
  const t = text.trim().toLowerCase();
  return t === '' ? '' : t.split(/\s+/).join(separator);
}

/** A value put into one path segment: no folder steps, no characters that names cannot hold. */
export function segmentSafe(text: string): string {
  const cleaned = text.replace(/[<>:"\\|?*\u0000-\u001f/]/g, '_');
  return cleaned === '.' || cleaned === '..' ? cleaned.replace(/\./g, '_') : cleaned;
}

export function numbersPreset(preset: ExportPreset, template: string): boolean {
  if (preset === 'event-sequence' || preset === 'date-sequence' || preset === 'profile-date-sequence') return true;
  return preset === 'custom' && effectiveTemplate(template).includes('{sequence}');
}

export function previewOrder(files: readonly ExportFile[], numbered: boolean): ExportFile[] {
  if (!numbered) return [...files];
  const key = (f: ExportFile) => f.takenAt ?? f.ingestedAt ?? 0;
  return [...files].sort((a, b) => key(a) - key(b) || a.id - b.id);
}

export interface NamingSettings {
  preset: ExportPreset;
  convertToJpeg: boolean;
  customTemplate: string;
  customDateSource: DateSource;
  separator: EventSeparator;
  sequenceStart: number;
  dateOrder: DateOrder;
  fixedDate: FixedDate;
  labels: Labels;
  profileName: string;
  /** How many files the export holds; one file leaves out the event number. */
  total: number;
}

/** The numbers of the ordered files. */
export function sequenceNumbers(ordered: readonly ExportFile[], s: Pick<NamingSettings, 'preset' | 'sequenceStart'>): number[] {
  const datePreset = s.preset === 'date-sequence' || s.preset === 'profile-date-sequence';
  const seen = new Map<string, number>();
  return ordered.map((f) => {
    const key = datePreset ? Object.values(utcDate(f)).join('') : isVideo(f) ? 'video' : 'other';
    const before = seen.get(key) ?? 0;
    seen.set(key, before + 1);
    return datePreset ? 1 + before : s.sequenceStart + before;
  });
}

function cleanSeparators(path: string, separator: string): string {
  const esc = separator.replace(/[-\\^$*+?.()|[\]{}]/g, '\\$&');
  return path
    .split('/')
    .map((seg) => seg.replace(new RegExp(`(?:${esc}){2,}`, 'g'), separator).replace(new RegExp(`${esc}(?=\\s*\\()`, 'g'), ''))
    .join('/');
}

/** The custom template's path for one file, relative to the chosen folder; the preview names every phone "Device". */
export function customPath(f: ExportFile, n: number, s: NamingSettings, device = 'Device'): string {
  const date = s.customDateSource === 'fixed' ? { y: s.fixedDate.year, m: s.fixedDate.month, d: s.fixedDate.day } : utcDate(f);
  const original = f.filename.slice(Math.max(f.filename.lastIndexOf('/'), f.filename.lastIndexOf('\\')) + 1);
  const values: Record<TemplateToken, string> = {
    '{year}': date.y,
    '{month}': date.m,
    '{day}': date.d,
    '{who}': nameLabel(s.labels.who, s.separator),
    '{what}': nameLabel(s.labels.what, s.separator),
    '{where}': nameLabel(s.labels.where, s.separator),
    '{sequence}': String(n),
    '{device}': device,
    '{mediaType}': isVideo(f) ? 'Videos' : f.mimeType.startsWith('image/') ? 'Photos' : 'Media',
    '{originalFilename}': original || 'IMG_0001.JPG',
    '{ext}': extensionFor(f, s.convertToJpeg),
  };
  const text = splitTemplate(effectiveTemplate(s.customTemplate))
    .map((p) => (p.kind === 'token' ? segmentSafe(values[p.text as TemplateToken]) : p.text))
    .join('');
  return cleanSeparators(text, s.separator);
}

/** A built path stays in the chosen folder: no segment empty (blank counts), "." or "..". */
export function pathStaysInside(path: string): boolean {
  return path.split('/').every((seg) => seg.trim() !== '' && seg !== '.' && seg !== '..');
}

/**
 * The template alone can look safe while the values put into it are not: an
 * empty label leaves "/IMG_1.jpg" or "./1.jpg". Checks the path built for every file.
 */
export function builtPathError(files: readonly ExportFile[], s: NamingSettings): TemplateErrorCode | null {
  if (s.preset !== 'custom') return null;
  const ordered = previewOrder(files, numbersPreset(s.preset, s.customTemplate));
  const numbers = sequenceNumbers(ordered, s);
  return ordered.every((f, i) => pathStaysInside(customPath(f, numbers[i]!, s))) ? null : 'unsafeSegment';
}

/** Labels longer than this are cut: the names built from them must fit a file system. */
export const LABEL_MAX_CHARS = 80;
/** The most a file or folder name may take on the file systems the export writes to. */
export const SEGMENT_MAX_BYTES = 255;

export function limitLabel(text: string): string {
  const chars = Array.from(text);
  return chars.length > LABEL_MAX_CHARS ? chars.slice(0, LABEL_MAX_CHARS).join('') : text;
}

/** `collisionUnknownDevice`: files whose phone is not known; the name then shows `{device}`, not a phone they may not be of. */
export type NameErrorCode = 'collision' | 'collisionUnknownDevice' | 'tooLong';

const nameKey = (path: string) => path.normalize('NFC').toLowerCase();
const utf8Bytes = (text: string) => new TextEncoder().encode(text).length;
// Stands for "this file's phone" while files are grouped by the rest of their path.
const PHONE_SLOT = '\uE000\uE001';

/**
 * The names the export writes, checked before it is sent: every segment at most
 * 255 bytes, and no two files given one name (compared without case and Unicode
 * form, as most file systems do). `{device}` is each file's phone name from
 * `deviceNames` (phone id to the name it reports), so each phone's folder is
 * checked on its own. A file whose phone is not named can still be shown to
 * collide: files that differ only by their phone need as many phones as there
 * are files, and no more phones exist than the app knows of (at least one).
 * Such a file is measured with the longest phone name known, and a refusal for
 * it names no phone. Only the presets
 * whose names are built here are checked.
 */
export function builtNamesError(
  files: readonly ExportFile[],
  s: NamingSettings,
  deviceNames: ReadonlyMap<string, string> = new Map(),
): { code: NameErrorCode; name?: string } | null {
  if (!['event-sequence', 'date-sequence', 'profile-date-sequence', 'custom'].includes(s.preset)) return null;
  const ordered = previewOrder(files, numbersPreset(s.preset, s.customTemplate));
  const numbers = sequenceNumbers(ordered, s);
  const usesDevice = s.preset === 'custom' && splitTemplate(effectiveTemplate(s.customTemplate)).some((p) => p.kind === 'token' && p.text === '{device}');
  if (!usesDevice) {
    const paths = ordered.map((f, i) => (s.preset === 'custom' ? customPath(f, numbers[i]!, s) : exportName(f, numbers[i]!, s)));
    if (paths.some(tooLong)) return { code: 'tooLong' };
    const twice = firstRepeat(paths);
    return twice === null ? null : { code: 'collision', name: twice };
  }

  // The folders phones can give: one per distinct phone name, one per phone the list does not name.
  const named = [...deviceNames.values()].filter((n) => n !== '');
  const longest = named.reduce<string | null>((a, n) => (a === null || utf8Bytes(segmentSafe(n)) > utf8Bytes(segmentSafe(a)) ? n : a), null) ?? 'Device';
  const nameOf = (f: ExportFile) => (f.deviceId !== undefined ? deviceNames.get(f.deviceId) || undefined : undefined);
  const unnamedIds = new Set(ordered.filter((f) => f.deviceId !== undefined && nameOf(f) === undefined).map((f) => f.deviceId!));
  const phoneFolders = Math.max(1, new Set(named.map((n) => nameKey(segmentSafe(n)))).size + unnamedIds.size);

  const built = ordered.map((f, i) => {
    const name = nameOf(f);
    const n = numbers[i]!;
    return { f, name, path: customPath(f, n, s, name ?? longest), unnamed: customPath(f, n, s, '{device}'), rest: nameKey(customPath(f, n, s, PHONE_SLOT)) };
  });
  if (built.some(({ path }) => tooLong(path))) return { code: 'tooLong' };
  const twice = firstRepeat(built.filter((b) => b.name !== undefined).map((b) => b.path));
  if (twice !== null) return { code: 'collision', name: twice };

  // Files alike but for their phone each need a phone of their own.
  const groups = new Map<string, typeof built>();
  for (const b of built) {
    const group = groups.get(b.rest);
    if (group) group.push(b);
    else groups.set(b.rest, [b]);
  }
  for (const group of groups.values()) {
    if (group.length < 2) continue;
    const ids = new Set<string>();
    const taken = new Set<string>();
    let unattributed = 0;
    for (const b of group) {
      if (b.name !== undefined) taken.add(nameKey(segmentSafe(b.name)));
      else if (b.f.deviceId === undefined) unattributed += 1;
      else if (ids.has(b.f.deviceId)) return { code: 'collisionUnknownDevice', name: b.unnamed };
      else ids.add(b.f.deviceId);
    }
    if (unattributed > phoneFolders - taken.size - ids.size) return { code: 'collisionUnknownDevice', name: group.find((b) => b.name === undefined)!.unnamed };
  }
  return null;
}

function tooLong(path: string): boolean {
  return path.split('/').some((seg) => utf8Bytes(seg) > SEGMENT_MAX_BYTES);
}

/** The first path given twice, compared as file systems compare names. */
function firstRepeat(paths: readonly string[]): string | null {
  const seen = new Set<string>();
  for (const path of paths) {
    const key = nameKey(path);
    if (seen.has(key)) return path;
    seen.add(key);
  }
  return null;
}

function lastSegment(path: string): string {
  const last = path.slice(path.lastIndexOf('/') + 1);
  return last === '' ? path : last;
}

/** The preview name of the file with number n. */
export function exportName(f: ExportFile, n: number, s: NamingSettings): string {
  const ext = extensionFor(f, s.convertToJpeg);
  switch (s.preset) {
    case 'event-sequence': {
      const labels = [s.labels.who, s.labels.what, s.labels.where].map((l) => nameLabel(l, s.separator)).filter((l) => l !== '');
      const head = [`${s.fixedDate.year}${s.fixedDate.month}${s.fixedDate.day}`, ...labels].join(s.separator);
      const kind = isVideo(f) ? `${s.separator}video` : '';
      // eslint-disable-next-line no-restricted-syntax -- a file name, the same in every language
      const number = s.total === 1 ? '' : ` (${n})`;
      return `${head}${kind}${number}${ext}`;
    }
    case 'date-sequence':
    case 'profile-date-sequence': {
      const { y, m, d } = utcDate(f);
      const date = s.dateOrder === 'mdy' ? `${m}${d}${y}` : s.dateOrder === 'dmy' ? `${d}${m}${y}` : `${y}${m}${d}`;
      const profile = s.preset === 'profile-date-sequence' ? `${segmentSafe(nameLabel(s.profileName, '-'))}-` : '';
      return `${date}-${profile}${n}${ext}`;
    }
    case 'custom':
      return lastSegment(customPath(f, n, s));
    default:
      return f.filename;
  }
}

export interface PreviewLine {
  key: 'export.previewFirst' | 'export.previewVideo' | 'export.previewLast';
  filename: string;
}

export function previewLines(files: readonly ExportFile[], s: NamingSettings): PreviewLine[] {
  const ordered = previewOrder(files, numbersPreset(s.preset, s.customTemplate));
  if (ordered.length === 0) return [];
  const numbers = sequenceNumbers(ordered, s);
  const name = (i: number) => exportName(ordered[i]!, numbers[i]!, s);
  const last = ordered.length - 1;
  const lines: PreviewLine[] = [{ key: 'export.previewFirst', filename: name(0) }];
  const video = ordered.findIndex((f, i) => i > 0 && isVideo(f));
  if (video > 0 && (last === 0 || video !== last)) lines.push({ key: 'export.previewVideo', filename: name(video) });
  if (last > 0) lines.push({ key: 'export.previewLast', filename: name(last) });
  return lines;
}

/** The example beside a date-source choice. */
export function dateSourceExample(files: readonly ExportFile[], s: NamingSettings, source: DateSource): string {
  const ordered = previewOrder(files, numbersPreset('custom', s.customTemplate));
  const first = ordered[0];
  if (!first) return '20260814_example.jpg';
  const n = sequenceNumbers(ordered, { preset: 'custom', sequenceStart: s.sequenceStart })[0]!;
  return lastSegment(customPath(first, n, { ...s, preset: 'custom', customDateSource: source }));
}

/** "1" for an empty or invalid start number. */
export function sequenceStartOf(text: string): number {
  const n = Number(text.trim());
  return text.trim() !== '' && Number.isSafeInteger(n) && n >= 1 ? n : 1;
}

// ---- the export request and its answer ----

export function exportBody(fileIds: readonly number[], destination: string, s: NamingSettings, typed: Labels): Record<string, unknown> {
  const body: Record<string, unknown> = { fileIds: [...fileIds], destination, preset: s.preset, convertToJpeg: s.convertToJpeg };
  if (!(s.preset === 'custom' && s.customDateSource === 'photo')) {
    body.exportYear = s.fixedDate.year;
    body.exportMonth = s.fixedDate.month;
    body.exportDay = s.fixedDate.day;
  }
  body.eventSeparator = s.separator;
  body.eventSequenceStart = s.sequenceStart;
  if (s.preset === 'date-sequence' || s.preset === 'profile-date-sequence') body.profileDateOrder = s.dateOrder;
  if (s.preset === 'profile-date-sequence') body.profileName = s.profileName;
  if (s.preset === 'custom') {
    body.customTemplate = effectiveTemplate(s.customTemplate);
    body.customDateSource = s.customDateSource;
  }
  if (s.preset === 'event-sequence' || s.preset === 'custom') {
    body.eventWho = typed.who;
    body.eventWhat = typed.what;
    body.eventWhere = typed.where;
  }
  return body;
}

export interface ExportOutcome {
  kind: 'info' | 'warning';
  key: 'export.completeWithErrorsBody' | 'export.completeWithSkippedBody' | 'export.allSkippedBody' | 'export.completeBody';
  values: Record<string, number>;
}

const count = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? Math.floor(v) : 0);

export function exportOutcome(answer: unknown): ExportOutcome {
  const o = answer !== null && typeof answer === 'object' && !Array.isArray(answer) ? (answer as Record<string, unknown>) : {};
  const exported = count(o.exported);
  const skipped = count(o.alreadyExported);
  const errors = Array.isArray(o.errors) ? o.errors.length : 0;
  if (errors > 0) return { kind: 'warning', key: 'export.completeWithErrorsBody', values: { exported, errors } };
  if (exported > 0 && skipped > 0) return { kind: 'info', key: 'export.completeWithSkippedBody', values: { count: exported, skipped } };
  if (skipped > 0) return { kind: 'info', key: 'export.allSkippedBody', values: { count: skipped } };
  return { kind: 'info', key: 'export.completeBody', values: { count: exported + skipped } };
}

export interface LabelSuggestions {
  candidates: { tag: string; fileCount: number }[];
  who: string;
  what: string;
  where: string;
}

export function toLabelSuggestions(answer: unknown): LabelSuggestions {
  const o = answer !== null && typeof answer === 'object' && !Array.isArray(answer) ? (answer as Record<string, unknown>) : {};
  const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '');
  const candidates = Array.isArray(o.candidates)
    ? o.candidates
        .filter((c): c is Record<string, unknown> => c !== null && typeof c === 'object' && typeof (c as Record<string, unknown>).tag === 'string')
        .map((c) => ({ tag: cleanLabel(String(c.tag)), fileCount: count(c.fileCount) }))
        .filter((c) => c.tag !== '')
    : [];
  return { candidates, who: text(o.who), what: text(o.what), where: text(o.where) };
}
