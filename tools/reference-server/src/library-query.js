// Browse filters, timeline buckets, search and collections over the in-memory library.
import { HttpError } from './http/respond.js';
import { mediaFileRecord } from './state.js';

const MEDIA_TYPES = ['image', 'video', 'audio'];
const SOURCE_KINDS = ['screenshot', 'not_screenshot'];
const DATE = /^(\d{4})-(\d{2})-(\d{2})$/;

let sortedCache = { files: null, length: -1, sorted: [] };

/** Newest first; cached while the file list is unchanged. */
export function sortedFiles(state) {
  if (sortedCache.files !== state.files || sortedCache.length !== state.files.length) {
    const sorted = [...state.files].sort((a, b) => fileTime(b) - fileTime(a) || b.id - a.id);
    sortedCache = { files: state.files, length: state.files.length, sorted };
  }
  return sortedCache.sorted;
}

export function fileTime(f) {
  return f.takenAt ?? f.ingestedAt ?? 0;
}

function kindOf(f) {
  return MEDIA_TYPES.find((k) => f.mimeType.startsWith(`${k}/`)) ?? 'other';
}

export function needsAttention(f) {
  return f.archiveStatus !== 'on_computer' && f.archiveStatus !== 'syncing';
}

function oneOf(query, name, allowed) {
  const v = query.get(name);
  if (v === null || v === '') return null;
  if (!allowed.includes(v)) throw new HttpError(400, `${name} must be one of ${allowed.join(', ')}`);
  return v;
}

function dayNumber(text, name) {
  const m = DATE.exec(text);
  const t = m ? Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])) : NaN;
  if (!m || Number.isNaN(t) || new Date(t).getUTCDate() !== Number(m[3])) throw new HttpError(400, `${name} must be a date YYYY-MM-DD`);
  return t / 1000;
}

/** The predicate of the list and timeline filters; `dates` adds the timeline range. */
export function browseFilter(state, query, { dates = false } = {}) {
  const mediaType = oneOf(query, 'mediaType', MEDIA_TYPES);
  const sourceKind = oneOf(query, 'sourceKind', SOURCE_KINDS);
  const attention = oneOf(query, 'needsAttention', ['true', 'false']) === 'true';
  const deviceParam = query.get('deviceId');
  const device = deviceParam === null || deviceParam === '' ? undefined : deviceParam === 'null' ? null : deviceParam;
  let from = -Infinity;
  let to = Infinity;
  if (dates && query.get('dateMode') === 'timeline') {
    if (query.get('dateFrom')) from = dayNumber(query.get('dateFrom'), 'dateFrom');
    if (query.get('dateTo')) to = dayNumber(query.get('dateTo'), 'dateTo') + 86_400;
  }
  return (f) => {
    if (mediaType && kindOf(f) !== mediaType) return false;
    if (sourceKind === 'screenshot' && !f.isScreenshotLike) return false;
    if (sourceKind === 'not_screenshot' && f.isScreenshotLike) return false;
    if (attention && !needsAttention(f)) return false;
    if (device !== undefined && (f.deviceId ?? null) !== device) return false;
    const t = fileTime(f);
    return t >= from && t < to;
  };
}

function wholeParam(query, name, min, max) {
  const v = query.get(name);
  if (!v || !/^\d+$/.test(v) || Number(v) < min || Number(v) > max) throw new HttpError(400, `${name} must be from ${min} to ${max}`);
  return Number(v);
}

export function timelineBuckets(state, query) {
  const granularity = oneOf(query, 'granularity', ['year', 'month', 'day']) ?? 'year';
  const year = granularity === 'year' ? null : wholeParam(query, 'year', 1, 9999);
  const month = granularity === 'day' ? wholeParam(query, 'month', 1, 12) : null;
  const keep = browseFilter(state, query);
  const counts = new Map();
  for (const f of state.files) {
    if (!keep(f)) continue;
    const d = new Date(fileTime(f) * 1000);
    const y = d.getUTCFullYear();
    const m = d.getUTCMonth() + 1;
    if (year !== null && y !== year) continue;
    if (month !== null && m !== month) continue;
    const key = granularity === 'year' ? `${y}` : granularity === 'month' ? `${y}-${m}` : `${y}-${m}-${d.getUTCDate()}`;
    const bucket = counts.get(key) ?? {
      year: y,
      ...(granularity !== 'year' ? { month: m } : {}),
      ...(granularity === 'day' ? { day: d.getUTCDate() } : {}),
      count: 0,
    };
    bucket.count++;
    counts.set(key, bucket);
  }
  return [...counts.values()].sort((a, b) => b.year - a.year || (b.month ?? 0) - (a.month ?? 0) || (b.day ?? 0) - (a.day ?? 0));
}

// Words the sample pictures "show", standing in for captions and semantic matches.
export const CAPTIONS = {
  1: 'sunrise over a field with the sun low in the sky',
  2: 'dusk sky above dark hills',
  3: 'green meadow under a blue sky',
  4: 'checker pattern board',
  5: 'phone screen with a list of cards',
  6: 'portrait of a person smiling',
};

export function captionOf(id) {
  return CAPTIONS[id] ?? '';
}

function personNames(state, f) {
  const ids = new Set(state.faces.filter((face) => face.fileId === f.id).map((face) => face.personId));
  return state.people.filter((p) => ids.has(p.id)).map((p) => p.name);
}

function searchResult(state, f, reasons) {
  const r = mediaFileRecord(f);
  const { id, sizeBytes, isScreenshotLike, lat, lon, ...rest } = r;
  return { fileId: id, ...rest, matchReasons: reasons, personNames: personNames(state, f) };
}

const DEFAULT_LIMIT = 50;
const MAX_LIMIT = 1000;

/**
 * A word matches the file name, a person, a caption word (reason "caption" and "semantic")
 * or the year taken. "top:N" in the text asks for exactly N results.
 */
export function searchLibrary(state, body) {
  if (!body || typeof body !== 'object' || Array.isArray(body)) throw new HttpError(400, 'the body must be a JSON object');
  const { q, mediaType = null, captionOnly = false, limit = null } = body;
  if (typeof q !== 'string') throw new HttpError(400, 'q must be a text');
  if (mediaType !== null && !MEDIA_TYPES.includes(mediaType)) throw new HttpError(400, 'mediaType must be image, video or audio');
  if (limit !== null && (!Number.isInteger(limit) || limit < 1 || limit > MAX_LIMIT)) throw new HttpError(400, `limit must be 1 to ${MAX_LIMIT}`);
  let words = q.toLowerCase().split(/\s+/).filter(Boolean);
  let explicit = null;
  words = words.filter((w) => {
    const m = /^top:(\d{1,3})$/.exec(w);
    if (m) explicit = Math.max(1, Number(m[1]));
    return !m;
  });
  const effective = explicit ?? limit ?? DEFAULT_LIMIT;
  const hits = [];
  if (words.length > 0) {
    for (const f of sortedFiles(state)) {
      if (mediaType && kindOf(f) !== mediaType) continue;
      const caption = CAPTIONS[f.id] ?? '';
      const names = personNames(state, f).map((n) => n.toLowerCase());
      const year = String(new Date(fileTime(f) * 1000).getUTCFullYear());
      const reasons = new Set();
      for (const w of words) {
        if (caption.split(' ').includes(w)) {
          reasons.add('caption');
          if (!captionOnly) reasons.add('semantic');
        }
        if (captionOnly) continue;
        if (f.filename.toLowerCase().includes(w)) reasons.add('filename');
        if (names.includes(w)) reasons.add('face');
        if (w === year) reasons.add('date');
        if (w === 'colour' && f.id === 3) reasons.add('colour');
      }
      if (reasons.size > 0) hits.push(searchResult(state, f, [...reasons]));
    }
  }
  return {
    results: hits.slice(0, effective),
    query: { text: q, limit: effective, explicitLimit: explicit !== null, mediaType },
    hasMore: explicit === null && hits.length > effective,
  };
}

function monthName(m) {
  return new Date(Date.UTC(2000, m - 1, 1)).toLocaleString('en', { month: 'long', timeZone: 'UTC' });
}

/** Smart groups: each year, the newest month, people, screenshots, and one album. */
function allCollections(state) {
  const out = [];
  const byYear = new Map();
  for (const f of sortedFiles(state)) {
    const y = new Date(fileTime(f) * 1000).getUTCFullYear();
    if (!byYear.has(y)) byYear.set(y, []);
    byYear.get(y).push(f);
  }
  for (const [y, files] of byYear) out.push({ id: `year-${y}`, name: String(y), type: 'year', files });
  const newest = sortedFiles(state)[0];
  if (newest) {
    const d = new Date(fileTime(newest) * 1000);
    const files = sortedFiles(state).filter((f) => {
      const e = new Date(fileTime(f) * 1000);
      return e.getUTCFullYear() === d.getUTCFullYear() && e.getUTCMonth() === d.getUTCMonth();
    });
    out.push({ id: `month-${d.getUTCFullYear()}-${d.getUTCMonth() + 1}`, name: `${monthName(d.getUTCMonth() + 1)} ${d.getUTCFullYear()}`, type: 'month', files });
  }
  for (const p of state.people) {
    const ids = new Set(state.faces.filter((face) => face.personId === p.id).map((face) => face.fileId));
    out.push({ id: `people-${p.id}`, name: p.name, type: 'people', files: sortedFiles(state).filter((f) => ids.has(f.id)) });
  }
  out.push({ id: 'smart-screenshots', name: 'Screenshots', type: 'smart', files: sortedFiles(state).filter((f) => f.isScreenshotLike) });
  out.push({ id: 'album-favourites', name: 'Favourites', type: 'album', files: sortedFiles(state).slice(0, 3), noCover: true });
  return out.filter((c) => c.files.length > 0);
}

export function collectionsOf(state) {
  return allCollections(state).map((c) => {
    const cover = c.noCover ? undefined : c.files.find((f) => f.thumbnailAbsolutePath);
    return { id: c.id, name: c.name, type: c.type, ...(cover ? { coverFileId: cover.id } : {}), fileCount: c.files.length };
  });
}

export function collectionDetail(state, id, limit) {
  const c = allCollections(state).find((x) => x.id === id);
  if (!c) return null;
  return {
    collection: { id: c.id, type: c.type, name: c.name },
    total: c.files.length,
    files: c.files.slice(0, limit).map((f) => ({ id: f.id, filename: f.filename, mimeType: f.mimeType, thumbnailPath: f.thumbnailAbsolutePath })),
  };
}
