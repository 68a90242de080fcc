// In-memory state of the reference server, seeded from the sample library.
// Only the settings persist (config.json in the data folder, which the shell also reads);
// devices and pairing requests start again from the fixtures on every start.
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { MANIFEST } from './sample/generate.js';
import { sampleHistory as sampleSyncHistory } from './sample/history.js';
import { writeAtomic } from './data-files.js';

export const CONFIG_FILE = 'config.json';
export const CONFIG_DEFAULTS = { language: 'system', colorMode: 'auto', fontSize: 'medium' };

function readConfig(appSupport) {
  try {
    const value = JSON.parse(readFileSync(join(appSupport, CONFIG_FILE), 'utf8'));
    return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
  } catch {
    return {};
  }
}

export function createState({ libraryDir, appSupport, instanceId, reportedInstanceId = null, statusCode = 200, syntheticFiles = 0, sampleHistory = false }) {
  const root = resolve(libraryDir);
  const manifest = JSON.parse(readFileSync(join(root, MANIFEST), 'utf8'));
  const files = manifest.files.map((f) => ({
    ...f,
    absolutePath: join(root, f.path),
    thumbnailAbsolutePath: f.thumbnail ? join(root, f.thumbnail) : null,
  }));
  if (syntheticFiles > 0) for (const r of syntheticRecords(files, syntheticFiles, manifest.devices)) files.push(r);
  let byId = null;
  // lookalike: who the face looks like in the sample (its first person or group); naming moves nothing.
  const faces = manifest.faces.map((f) => ({ ...f, cropAbsolutePath: join(root, f.crop), lookalike: f.personId != null ? 1000 + f.personId : (f.clusterId ?? 5000 + f.id) }));
  let storedConfig = readConfig(appSupport);

  const state = {
    libraryDir: root,
    appSupport,
    instanceId,
    startedAt: Date.now(),
    // Test switches that can change while running.
    reportedInstanceId,
    statusCode,
    files,
    faces,
    people: structuredClone(manifest.people),
    devices: structuredClone(manifest.devices),
    pairRequests: structuredClone(manifest.pairRequests),
    pairOutcomes: new Map(),
    clientErrors: [],
    models: { modelDownloaded: false, modelLoaded: false, basicPresent: false, downloading: false, advancedEnabled: false },
    platform: process.platform,
    // Phone sync: what the dashboard reads; grows as the phone controls play transfers.
    recentFiles: [],
    sessions: [],
    sessionItems: new Map(),
    uploadedCount: files.length,
    transfers: new Map(),
    ingestion: { errors: 0 },
    statusOverrides: {},
    cityNamesInstalled: false,

    identityInstanceId() {
      return this.reportedInstanceId ?? this.instanceId;
    },
    fileById(id) {
      if (!/^\d+$/.test(id)) return undefined;
      if (!byId || byId.size !== this.files.length) byId = new Map(this.files.map((f) => [f.id, f]));
      return byId.get(Number(id));
    },
    deviceById(id) {
      return this.devices.find((d) => d.id === id);
    },
    config() {
      return { ...CONFIG_DEFAULTS, ...storedConfig };
    },
    patchConfig(patch) {
      storedConfig = { ...readConfig(appSupport), ...patch };
      writeAtomic(appSupport, CONFIG_FILE, JSON.stringify(storedConfig, null, 2) + '\n');
      return this.config();
    },
  };
  if (sampleHistory) {
    const sample = sampleSyncHistory(Date.now(), state.devices);
    state.sessions = sample.sessions;
    state.sessionItems = sample.items;
  }
  return state;
}

const SYNTHETIC_FIRST_ID = 1_000_001;
const SYNTHETIC_SPAN_SECONDS = 10 * 365 * 86_400;
const SYNTHETIC_END = 1_780_000_000; // 2026-05-28: the newest records are synthetic

// Scale-test records: they reuse the sample's files and thumbnails, so only the records are new.
function syntheticRecords(samples, count, devices) {
  const images = samples.filter((f) => f.thumbnailAbsolutePath && f.mimeType.startsWith('image/'));
  // Video records play the sample video when the library has one.
  const sampleVideo = samples.find((f) => f.mimeType === 'video/mp4');
  const out = new Array(count);
  for (let i = 0; i < count; i++) {
    const video = i % 23 === 0;
    const src = video && sampleVideo ? sampleVideo : images[i % images.length];
    const takenAt = SYNTHETIC_END - Math.floor((i / count) * SYNTHETIC_SPAN_SECONDS) - (i % 97) * 60;
    out[i] = {
      ...src,
      id: SYNTHETIC_FIRST_ID + i,
      filename: `${video ? 'VID' : 'IMG'}_${String(i).padStart(6, '0')}.${video ? 'mp4' : 'png'}`,
      mimeType: video ? 'video/mp4' : src.mimeType,
      takenAt,
      ingestedAt: takenAt + 60,
      isScreenshotLike: i % 17 === 0,
      deviceId: devices[i % devices.length]?.id ?? null,
      archiveStatus: i % 211 === 0 ? 'syncing' : 'on_computer',
      archiveStatusReasonCode: undefined,
      lat: null,
      lon: null,
    };
  }
  return out;
}

/** A library file as the file lists answer it. */
export function mediaFileRecord(f) {
  return {
    id: f.id,
    filename: f.filename,
    mimeType: f.mimeType,
    sizeBytes: f.sizeBytes,
    takenAt: f.takenAt,
    ingestedAt: f.ingestedAt,
    isAnimated: f.isAnimated,
    thumbnailPath: f.thumbnailAbsolutePath,
    thumbnailMtime: f.thumbnailAbsolutePath ? f.ingestedAt : null,
    archiveStatus: f.archiveStatus,
    ...(f.archiveStatusReasonCode ? { archiveStatusReasonCode: f.archiveStatusReasonCode } : {}),
    isScreenshotLike: f.isScreenshotLike,
    ...(f.lat !== null && f.lon !== null ? { lat: f.lat, lon: f.lon } : {}),
    // No phone id: the record of a real server has none, so the interface must do without it.
  };
}
