// Library files: lists, details, thumbnails, face crops, the files themselves, and the
// file-source answers that the shell's editor commands ask for.
import { HttpError, sendFile } from '../http/respond.js';
import { statSync } from 'node:fs';
import { mediaFileRecord } from '../state.js';
import { chatAwareSearch } from './chat.js';
import { browseFilter, collectionDetail, collectionsOf, searchLibrary, sortedFiles, timelineBuckets } from '../library-query.js';

const MAX_PAGE = 500;

function fileOr404(state, id) {
  const file = state.fileById(id);
  if (!file) throw new HttpError(404, `no file ${id}`);
  return file;
}

function pageParam(query, name, fallback, max) {
  const text = query.get(name);
  if (text === null || text === '') return fallback;
  if (!/^\d+$/.test(text)) throw new HttpError(400, `${name} must be a whole number`);
  return Math.min(Number(text), max);
}

// Durations and sizes of the video and the voice memo are what ffprobe reported.
function embeddedMetadata(file) {
  if (file.mimeType.startsWith('image/')) {
    return { FileType: 'PNG', ImageWidth: file.width, ImageHeight: file.height };
  }
  if (file.mimeType === 'video/mp4') {
    return { FileType: 'MP4', Duration: file.durationSeconds, ImageWidth: file.width, ImageHeight: file.height, VideoCodec: file.videoCodec, AudioCodec: file.audioCodec };
  }
  if (file.mimeType === 'audio/mp4') {
    return { FileType: 'M4A', Duration: file.durationSeconds, SampleRate: file.sampleRate, AudioChannels: file.channels, AudioCodec: file.audioCodec };
  }
  return { FileType: 'WAV', Duration: file.durationSeconds, SampleRate: 8000, AudioChannels: 1 };
}

// Stored fields in the order the server keeps them; sortDate falls back to the import time.
function detailsRecord(file) {
  let fsTimes = { createdAtFs: null, modifiedAtFs: null };
  try {
    const st = statSync(file.absolutePath);
    fsTimes = { createdAtFs: Math.floor(st.birthtimeMs / 1000) || null, modifiedAtFs: Math.floor(st.mtimeMs / 1000) };
  } catch {
    // a missing file keeps its stored record
  }
  const record = mediaFileRecord(file);
  return {
    filename: record.filename,
    path: file.absolutePath,
    sizeBytes: record.sizeBytes,
    mimeType: record.mimeType,
    takenAt: record.takenAt,
    ...fsTimes,
    ingestedAt: record.ingestedAt,
    missingAt: null,
    cameraMake: file.mimeType.startsWith('image/') ? 'Reference' : null,
    cameraModel: file.mimeType.startsWith('image/') ? 'Sample Camera' : null,
    latitude: file.lat ?? null,
    longitude: file.lon ?? null,
    width: file.width ?? null,
    height: file.height ?? null,
    sourceDeviceId: file.deviceId,
    sortDate: record.takenAt ?? record.ingestedAt,
    sortDateSource: record.takenAt ? 'capture' : 'import',
  };
}

function nativeSource({ state, params }) {
  const file = fileOr404(state, params.id);
  return { path: file.absolutePath, filename: file.filename, mimeType: file.mimeType, size: file.sizeBytes };
}

export function register(router) {
  router.get('/api/files', ({ state, query }) => {
    // A real server may grant fewer rows than asked; tests can lower the largest page.
    const limit = pageParam(query, 'limit', 100, state.filesMaxPage ?? MAX_PAGE);
    const offset = pageParam(query, 'offset', 0, Number.MAX_SAFE_INTEGER);
    const keep = browseFilter(state, query, { dates: true });
    const withFaces = query.get('facesOnly') === 'true' ? new Set(state.faces.map((face) => face.fileId)) : null;
    const matching = sortedFiles(state).filter((f) => keep(f) && (!withFaces || withFaces.has(f.id)));
    return { files: matching.slice(offset, offset + limit).map(mediaFileRecord), total: matching.length, limit, offset };
  });

  router.get('/api/files/timeline', ({ state, query }) => ({ buckets: timelineBuckets(state, query) }));

  router.post('/api/search', async (ctx) => chatAwareSearch(ctx, await ctx.body()));

  router.get('/api/collections', ({ state }) => ({ collections: collectionsOf(state) }));
  router.get('/api/collections/:id', ({ state, params, query }) => {
    const detail = collectionDetail(state, params.id, pageParam(query, 'limit', 100, MAX_PAGE));
    if (!detail) throw new HttpError(404, `no collection ${params.id}`);
    return detail;
  });

  router.get('/api/files/:id/metadata', ({ state, params }) => {
    const file = fileOr404(state, params.id);
    return {
      file: detailsRecord(file),
      syncAttributions: [{ deviceId: file.deviceId, attributedAt: file.ingestedAt }],
      sourceAssets: [],
      metadataReadStatus: 'available',
      metadataError: '',
      embeddedMetadata: embeddedMetadata(file),
    };
  });

  router.get(
    '/api/thumbnail/:id',
    ({ state, params, req, res }) => {
      const file = fileOr404(state, params.id);
      if (!file.thumbnailAbsolutePath) throw new HttpError(404, `file ${params.id} has no thumbnail`);
      sendFile(req, res, file.thumbnailAbsolutePath, 'image/png', { cache: 'private, max-age=3600' });
    },
    { auth: 'public' },
  );

  router.get(
    '/api/face-crop/:id',
    ({ state, params, req, res }) => {
      const face = state.faces.find((f) => String(f.id) === params.id);
      if (!face) throw new HttpError(404, `no face ${params.id}`);
      sendFile(req, res, face.cropAbsolutePath, 'image/png', { cache: 'private, max-age=3600' });
    },
    { auth: 'public' },
  );

  router.get(
    '/api/media/:id',
    ({ state, params, req, res }) => {
      const file = fileOr404(state, params.id);
      sendFile(req, res, file.absolutePath, file.mimeType);
    },
    { auth: 'media' },
  );

  router.get('/api/photo-editor/source/:id', nativeSource);
  router.get('/api/video-editor/source/:id', nativeSource);
}

// Controls: play the arrival of a file from a phone, with or without its thumbnail yet;
// set the largest page of the file list (null: the usual 500).
export function registerControl(router) {
  router.post('/__control/library/max-page', async ({ state, body }) => {
    const { maxPage } = (await body()) ?? {};
    if (maxPage !== null && (!Number.isSafeInteger(maxPage) || maxPage < 1 || maxPage > MAX_PAGE)) {
      throw new HttpError(400, `maxPage must be null or a whole number from 1 to ${MAX_PAGE}`);
    }
    state.filesMaxPage = maxPage;
    return { maxPage };
  });

  router.post('/__control/library/ingest', async ({ state, hub, body }) => {
    const { from = 1, thumbnail = true } = (await body()) ?? {};
    const src = state.fileById(String(from));
    if (!src || typeof thumbnail !== 'boolean') throw new HttpError(400, 'from must name a library file; thumbnail must be true or false');
    const id = state.files.reduce((m, f) => Math.max(m, f.id), 0) + 1;
    const now = Math.floor(Date.now() / 1000);
    const file = { ...src, id, filename: `IMG_ARRIVED_${id}.png`, takenAt: now, ingestedAt: now, thumbnailAbsolutePath: thumbnail ? src.thumbnailAbsolutePath : null, archiveStatus: 'on_computer' };
    file.sourceThumbnail = src.thumbnailAbsolutePath;
    state.files.push(file);
    hub.broadcast('ingestion:progress', { stage: 1, fileId: id });
    hub.broadcast('file:ready', { fileId: id });
    hub.broadcast('ingestion:complete', { processed: 1 });
    return { id };
  });

  router.post('/__control/library/thumbnail', async ({ state, hub, body }) => {
    const { fileId } = (await body()) ?? {};
    const file = state.fileById(String(fileId));
    if (!file || !file.sourceThumbnail) throw new HttpError(400, 'fileId must name an arrived file');
    file.thumbnailAbsolutePath = file.sourceThumbnail;
    file.ingestedAt += 1;
    hub.broadcast('file:ready', { fileId: file.id });
    return { ok: true };
  });
}
