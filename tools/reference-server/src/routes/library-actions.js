// Library actions: export with name templates, label suggestions, duplicate groups,
// removal to the trash and screenshot correction. Nothing is copied or moved on
// disk: exports are remembered per destination, removed files leave the lists.
import { HttpError } from '../http/respond.js';

const PRESETS = ['event-sequence', 'date-sequence', 'profile-date-sequence', 'custom', 'original-filenames', 'by-device-month', 'by-media-type'];
const TOKENS = ['year', 'month', 'day', 'who', 'what', 'where', 'sequence', 'device', 'mediaType', 'originalFilename', 'ext'];
const FORBIDDEN = /[<>:"\\|?*\u0000-\u001f]/;
const MAX_IDS = 10_000;

// Sample pictures that stand in for duplicates: two exact pairs and one similar pair.
const DUPLICATE_FIXTURES = [
  { matchType: 'exact', fileIds: [1, 2], keeperId: 1 },
  { matchType: 'exact', fileIds: [3, 4], keeperId: 3 },
  { matchType: 'near', fileIds: [6, 5], keeperId: 6 },
];

// What each sample picture shows, as the label suggestions name it.
const SAMPLE_TAGS = { 1: 'sunrise', 2: 'sunset', 3: 'meadow', 4: 'pattern', 5: 'screenshot', 6: 'portrait' };

function fileIdsOf(body, { allowEmpty = false } = {}) {
  const ids = body.fileIds;
  if (!Array.isArray(ids) || ids.length > MAX_IDS || (!allowEmpty && ids.length === 0)) {
    throw new HttpError(400, `fileIds must be a list of 1 to ${MAX_IDS} file ids`);
  }
  if (!ids.every((id) => Number.isSafeInteger(id) && id >= 0)) throw new HttpError(400, 'fileIds must hold whole numbers');
  return [...new Set(ids)];
}

function text(body, name, { max = 200, optional = true } = {}) {
  const v = body[name];
  if (v === undefined && optional) return '';
  if (typeof v !== 'string' || v.length > max) throw new HttpError(400, `${name} must be a text of at most ${max} characters`);
  return v;
}

/** A template segment by segment: no empty, "." or ".." segment, known tokens, file-safe literals. */
export function templateProblem(template) {
  const segments = template.split('/');
  if (segments.some((s) => s === '' || s === '.' || s === '..')) return 'unsafe folder segment';
  for (const s of segments) {
    let i = 0;
    while (i < s.length) {
      const c = s[i];
      if (c === '}') return 'malformed token braces';
      if (c === '{') {
        const close = s.indexOf('}', i + 1);
        const reopen = s.indexOf('{', i + 1);
        if (close < 0 || (reopen >= 0 && reopen < close)) return 'malformed token braces';
        if (!TOKENS.includes(s.slice(i + 1, close))) return 'unsupported token';
        i = close + 1;
        continue;
      }
      if (FORBIDDEN.test(c)) return 'character that cannot be used in file names';
      i += 1;
    }
  }
  return null;
}

function labelProblem(label) {
  const t = label.trim();
  if (t === '.' || t === '..' || t.includes('/')) return 'folder path';
  if (FORBIDDEN.test(t)) return 'character that cannot be used in file names';
  return null;
}

function isAbsoluteFolder(path) {
  return (path.startsWith('/') || /^[A-Za-z]:[\\/]/.test(path)) && !path.includes('\u0000');
}

function validateExport(body) {
  const fileIds = fileIdsOf(body);
  const destination = text(body, 'destination', { max: 4096, optional: false });
  if (!isAbsoluteFolder(destination)) throw new HttpError(400, 'destination must be an absolute folder path');
  if (!PRESETS.includes(body.preset)) throw new HttpError(400, `preset must be one of ${PRESETS.join(', ')}`);
  if (body.convertToJpeg !== undefined && typeof body.convertToJpeg !== 'boolean') throw new HttpError(400, 'convertToJpeg must be true or false');
  if (body.preset === 'custom') {
    const template = text(body, 'customTemplate', { max: 1000, optional: false });
    const problem = templateProblem(template);
    if (problem) throw new HttpError(400, `customTemplate has an ${problem}`);
  }
  for (const name of ['eventWho', 'eventWhat', 'eventWhere']) {
    const problem = labelProblem(text(body, name));
    if (problem) throw new HttpError(400, `${name} must not hold a ${problem}`);
  }
  const profile = text(body, 'profileName');
  if (FORBIDDEN.test(profile)) throw new HttpError(400, 'profileName holds a character that cannot be used in file names');
  for (const name of ['exportYear', 'exportMonth', 'exportDay']) {
    if (body[name] !== undefined && (typeof body[name] !== 'string' || !/^\d{2,4}$/.test(body[name]))) throw new HttpError(400, `${name} must be digits`);
  }
  return { fileIds, destination };
}

function trashAnswer(state, ids) {
  const failing = state.trashFailIds ?? new Set();
  const failures = [];
  for (const id of ids) {
    const file = state.fileById(String(id));
    if (!file) continue;
    if (failing.has(id)) failures.push(file.absolutePath);
  }
  const gone = new Set(ids);
  state.files = state.files.filter((f) => !gone.has(f.id));
  return { removed: ids.length, diskTrashFailures: failures };
}

function duplicateGroups(state, deviceId) {
  const inScope = (f) => deviceId === undefined || (deviceId === 'null' ? f.deviceId === null || f.deviceId === undefined : f.deviceId === deviceId);
  const images = state.files.filter((f) => f.mimeType.startsWith('image/') && inScope(f));
  const present = new Map(images.map((f) => [f.id, f]));
  const groups = [];
  for (const g of DUPLICATE_FIXTURES) {
    if (!g.fileIds.every((id) => present.has(id))) continue;
    groups.push({
      matchType: g.matchType,
      fileIds: g.fileIds,
      keeperId: g.keeperId,
      candidates: g.fileIds.map((id) => {
        const f = present.get(id);
        return { id, filename: f.filename, path: f.absolutePath, width: f.width ?? null, height: f.height ?? null, sizeBytes: f.sizeBytes, takenAt: f.takenAt ?? null };
      }),
    });
  }
  return { groups, scannedCount: images.length };
}

function suggestions(state, ids) {
  const files = ids.map((id) => state.fileById(String(id))).filter(Boolean);
  const counts = new Map();
  for (const f of files) {
    const tag = SAMPLE_TAGS[f.id];
    if (tag) counts.set(tag, (counts.get(tag) ?? 0) + 1);
  }
  const candidates = [...counts].sort((a, b) => b[1] - a[1] || a[0].localeCompare(b[0])).map(([tag, fileCount]) => ({ tag, fileCount }));
  const fileSet = new Set(files.map((f) => f.id));
  const personIds = new Set(state.faces.filter((face) => fileSet.has(face.fileId)).map((face) => face.personId));
  const who = state.people.find((p) => personIds.has(p.id))?.name ?? '';
  const placed = files.find((f) => typeof f.lat === 'number');
  const where = !placed ? '' : placed.lon > 100 ? 'Tokyo' : 'Paris';
  return { candidates, who, what: '', where };
}

export function register(router) {
  router.post('/api/library/export/suggest-labels', async ({ state, body }) => suggestions(state, fileIdsOf(await body(), { allowEmpty: true })));

  router.post('/api/library/export', async ({ state, body }) => {
    const { fileIds, destination } = validateExport(await body());
    state.exportsByDestination ??= new Map();
    const done = state.exportsByDestination.get(destination) ?? new Set();
    state.exportsByDestination.set(destination, done);
    let exported = 0;
    let alreadyExported = 0;
    const errors = [];
    for (const id of fileIds) {
      if (!state.fileById(String(id))) errors.push({ fileId: id, error: 'not in the library' });
      else if (done.has(id)) alreadyExported += 1;
      else {
        done.add(id);
        exported += 1;
      }
    }
    return { exported, alreadyExported, errors };
  });

  router.post('/api/library/find-duplicates', async ({ state, body }) => {
    const b = await body();
    if (b.deviceId !== undefined && (typeof b.deviceId !== 'string' || b.deviceId.length > 200)) throw new HttpError(400, 'deviceId must be a text');
    return duplicateGroups(state, b.deviceId);
  });

  router.post('/api/library/trash-duplicates', async ({ state, body }) => trashAnswer(state, fileIdsOf(await body())));
  router.post('/api/library/delete', async ({ state, body }) => trashAnswer(state, fileIdsOf(await body())));

  router.post('/api/library/screenshot-classification', async ({ state, body }) => {
    const b = await body();
    const ids = fileIdsOf(b);
    if (b.polarity !== 'positive' && b.polarity !== 'negative') throw new HttpError(400, 'polarity must be positive or negative');
    let updated = 0;
    for (const id of ids) {
      const file = state.fileById(String(id));
      if (!file) continue;
      file.isScreenshotLike = b.polarity === 'positive';
      updated += 1;
    }
    return { updated };
  });
}

// Control: the files whose move to the trash fails from now on (they still leave the library).
export function registerControl(router) {
  router.post('/__control/library/trash-failures', async ({ state, body }) => {
    state.trashFailIds = new Set(fileIdsOf(await body(), { allowEmpty: true }));
    return { ok: true };
  });
}
