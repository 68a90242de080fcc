// Writes a small sample library (images, audio, a video, records) that the server serves as fixtures.
// Run alone: node src/sample/generate.js <folder>
import { mkdirSync, readFileSync, writeFileSync, existsSync, renameSync, statSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { encodePng } from './png.js';
import { encodeWav } from './wav.js';
import { findMediaTools, makeAudio, makeVideo, probeMedia, videoThumbnail } from './media.js';

export const MANIFEST = 'library.json';
// Raised when the sample gains records; an older library on disk is written again.
export const SAMPLE_VERSION = 4;
const THUMB_MAX = 64;

const mix = (a, b, t) => Math.round(a + (b - a) * t);
const blend = (c1, c2, t) => [mix(c1[0], c2[0], t), mix(c1[1], c2[1], t), mix(c1[2], c2[2], t)];

// Patterns take coordinates in [0, 1) so the same picture renders at full and thumbnail size.
const PATTERNS = {
  sunrise: (u, v) => {
    const d = Math.hypot(u - 0.7, v - 0.62);
    if (d < 0.12) return [255, 214, 120];
    if (v > 0.7) return blend([60, 90, 60], [30, 50, 30], (v - 0.7) / 0.3);
    return blend([250, 160, 110], [120, 150, 220], 1 - v / 0.7);
  },
  dusk: (u, v) => {
    if (v > 0.8 - 0.1 * Math.sin(u * 9)) return [25, 25, 40];
    return blend([40, 30, 90], [230, 120, 90], v);
  },
  meadow: (u, v) => {
    if (v < 0.45) return blend([150, 200, 245], [210, 230, 250], v / 0.45);
    const stripe = Math.sin(u * 40 + v * 6) > 0.6;
    return stripe ? [120, 180, 70] : [90, 150, 60];
  },
  checker: (u, v) => ((Math.floor(u * 8) + Math.floor(v * 6)) % 2 ? [235, 232, 224] : [60, 64, 72]),
  screen: (u, v) => {
    if (v < 0.08) return [30, 30, 30];
    const row = Math.floor((v - 0.08) * 12);
    const inCard = u > 0.08 && u < 0.92 && ((v - 0.08) * 12) % 1 > 0.2;
    return inCard ? (row % 2 ? [245, 245, 250] : [225, 235, 250]) : [200, 205, 215];
  },
  portrait: (u, v) => {
    const face = Math.hypot((u - 0.5) / 0.6, v - 0.42) < 0.2;
    const eye = Math.hypot(u - 0.44, v - 0.38) < 0.025 || Math.hypot(u - 0.56, v - 0.38) < 0.025;
    if (eye) return [40, 30, 30];
    if (face) return [230, 190, 160];
    if (v > 0.68 && Math.abs(u - 0.5) < 0.3) return [70, 110, 160];
    return blend([210, 220, 210], [170, 185, 175], v);
  },
};

const CROP_LOOKS = { 101: [[225, 185, 150], [70, 50, 40]], 102: [[190, 140, 110], [30, 30, 30]], 103: [[240, 205, 180], [200, 160, 80]], 104: [[160, 120, 90], [110, 110, 110]] };

/** A drawn face for a grouped face crop: skin, hair and eyes in the group's colours. */
function faceCrop(clusterId, u, v) {
  const [skin, hair] = CROP_LOOKS[clusterId] ?? CROP_LOOKS[101];
  const eye = Math.hypot(u - 0.38, v - 0.48) < 0.05 || Math.hypot(u - 0.62, v - 0.48) < 0.05;
  if (eye) return [35, 30, 30];
  if (Math.abs(u - 0.5) < 0.12 && Math.abs(v - 0.72) < 0.025) return [150, 70, 70];
  if (Math.hypot((u - 0.5) / 0.8, v - 0.55) < 0.32) return skin;
  if (v < 0.45 && Math.hypot((u - 0.5) / 0.9, v - 0.45) < 0.42) return hair;
  return [205, 215, 225];
}

const IMAGES = [
  { id: 1, filename: 'IMG_20240412_081530.png', pattern: 'sunrise', width: 160, height: 120, takenAt: 1712909730, lat: 48.8584, lon: 2.2945, deviceId: 'd-5f2c81a0' },
  { id: 2, filename: 'IMG_20240412_190211.png', pattern: 'dusk', width: 120, height: 160, takenAt: 1712944931, lat: 48.8606, lon: 2.3376, deviceId: 'd-5f2c81a0' },
  { id: 3, filename: 'IMG_20240503_123000.png', pattern: 'meadow', width: 160, height: 120, takenAt: 1714739400, lat: 35.6586, lon: 139.7454, deviceId: 'd-9a41c3e7' },
  { id: 4, filename: 'IMG_20240503_124512.png', pattern: 'checker', width: 128, height: 96, takenAt: 1714740312, lat: 35.3606, lon: 138.7274, deviceId: 'd-9a41c3e7', archiveStatus: 'needs_attention', archiveStatusReasonCode: 'sync_failed' },
  { id: 5, filename: 'Screenshot_20240601_093012.png', pattern: 'screen', width: 90, height: 160, takenAt: 1717234212, deviceId: 'd-5f2c81a0', isScreenshotLike: true },
  { id: 6, filename: 'IMG_20240615_164455.png', pattern: 'portrait', width: 120, height: 160, takenAt: 1718469895, lat: 64.1466, lon: -21.9426, deviceId: 'd-5f2c81a0' },
];

const AUDIO = { id: 7, filename: 'Voice_20240620_101500.wav', takenAt: 1718878500, deviceId: 'd-5f2c81a0' };

// Made with ffmpeg when the library is written; left out when no ffmpeg is found.
const VIDEO = { id: 8, filename: 'VID_20240503_130512.mp4', seconds: 3, width: 320, height: 240, frequency: 660, takenAt: 1714741512, deviceId: 'd-9a41c3e7' };
const VOICE_MEMO = { id: 9, filename: 'Voice_20240412_083000.m4a', seconds: 2, frequency: 523, takenAt: 1712910600, deviceId: 'd-5f2c81a0' };

// Face boxes are in pixels of the full image.
// Faces 2 on are unnamed: grouped by clusterId for the People page's suggestions.
const FACES = [
  { id: 1, fileId: 6, personId: 1, bbox: { x: 36, y: 35, w: 48, h: 64 }, confidence: 0.93 },
  { id: 2, fileId: 1, personId: null, clusterId: 101, bbox: { x: 100, y: 60, w: 30, h: 30 }, confidence: 0.88 },
  { id: 3, fileId: 2, personId: null, clusterId: 101, bbox: { x: 40, y: 50, w: 36, h: 40 }, confidence: 0.84 },
  { id: 4, fileId: 3, personId: null, clusterId: 101, bbox: { x: 20, y: 30, w: 32, h: 32 }, confidence: 0.81 },
  { id: 5, fileId: 3, personId: null, clusterId: 102, bbox: { x: 100, y: 40, w: 30, h: 34 }, confidence: 0.79 },
  { id: 6, fileId: 4, personId: null, clusterId: 102, bbox: { x: 60, y: 30, w: 28, h: 30 }, confidence: 0.77 },
  { id: 7, fileId: 1, personId: null, clusterId: 103, bbox: { x: 20, y: 20, w: 30, h: 30 }, confidence: 0.72 },
  { id: 8, fileId: 2, personId: null, clusterId: 104, bbox: { x: 10, y: 100, w: 30, h: 30 }, confidence: 0.66 },
];

const PEOPLE = [{ id: 1, name: 'Lena', thumbnailId: 6, assignedCount: 1 }];

const DEVICES = [
  {
    id: 'd-5f2c81a0',
    deviceName: 'Pixel 8',
    deviceAlias: null,
    displayName: 'Pixel 8',
    deviceIdentifier: 'android-7c1e9b52',
    platform: 'android',
    online: false,
    lastSeen: '2024-06-20T10:16:02.000Z',
    totalUploads: null, // counted from the files
    alwaysAllow: true,
    forgottenAt: null,
    approvedAt: '2024-03-05T09:12:00.000Z',
  },
  {
    id: 'd-9a41c3e7',
    deviceName: 'iPhone',
    deviceAlias: 'Lena’s iPhone',
    displayName: 'Lena’s iPhone',
    deviceIdentifier: 'ios-3d8f20aa',
    platform: 'ios',
    online: true,
    lastSeen: '2024-06-21T08:00:00.000Z',
    totalUploads: null, // counted from the files
    alwaysAllow: false,
    forgottenAt: null,
    approvedAt: '2024-06-18T17:40:00.000Z',
  },
];

function render(pattern, width, height) {
  const fn = PATTERNS[pattern];
  return encodePng(width, height, (x, y) => fn(x / width, y / height));
}

function thumbSize(width, height) {
  const scale = THUMB_MAX / Math.max(width, height);
  return [Math.max(1, Math.round(width * scale)), Math.max(1, Math.round(height * scale))];
}

function mediaRecord(root, spec, { path, mimeType, probed, thumbnail, ingestDelay }) {
  return {
    id: spec.id,
    filename: spec.filename,
    path,
    mimeType,
    sizeBytes: statSync(join(root, path)).size,
    ...probed,
    takenAt: spec.takenAt,
    ingestedAt: spec.takenAt + ingestDelay,
    thumbnail,
    deviceId: spec.deviceId,
    isAnimated: false,
    isScreenshotLike: false,
    lat: null,
    lon: null,
    archiveStatus: 'on_computer',
  };
}

// The video and the voice memo, with what ffprobe and ffmpeg tell about them, as a
// real server records a phone's clip; none when ffmpeg fails.
function writeMedia(root, tools, log) {
  try {
    const videoPath = `media/${VIDEO.filename}`;
    makeVideo(tools, join(root, videoPath), VIDEO);
    const video = probeMedia(tools, join(root, videoPath));
    const [tw, th] = thumbSize(video.width, video.height);
    const thumb = `thumbnails/${VIDEO.id}.png`;
    videoThumbnail(tools, join(root, videoPath), join(root, thumb), { atSeconds: video.durationSeconds / 2, width: tw, height: th });
    const memoPath = `media/${VOICE_MEMO.filename}`;
    makeAudio(tools, join(root, memoPath), VOICE_MEMO);
    const memo = probeMedia(tools, join(root, memoPath));
    return [
      mediaRecord(root, VIDEO, { path: videoPath, mimeType: 'video/mp4', probed: video, thumbnail: thumb, ingestDelay: 120 }),
      mediaRecord(root, VOICE_MEMO, { path: memoPath, mimeType: 'audio/mp4', probed: memo, thumbnail: null, ingestDelay: 60 }),
    ];
  } catch (err) {
    log(`the sample video and voice memo are left out: ${err.message}`);
    return [];
  }
}

// Records are kept with paths relative to the library folder so the folder can be moved.
// `ffmpeg`: the tools of findMediaTools, or null for a library without video.
export function generateSampleLibrary(dir, { ffmpeg = null, log = () => {} } = {}) {
  const root = resolve(dir);
  for (const sub of ['media', 'thumbnails', 'faces']) mkdirSync(join(root, sub), { recursive: true });
  const files = [];
  for (const img of IMAGES) {
    const bytes = render(img.pattern, img.width, img.height);
    const path = `media/${img.filename}`;
    writeFileSync(join(root, path), bytes);
    const [tw, th] = thumbSize(img.width, img.height);
    const thumb = `thumbnails/${img.id}.png`;
    writeFileSync(join(root, thumb), render(img.pattern, tw, th));
    files.push({
      id: img.id,
      filename: img.filename,
      path,
      mimeType: 'image/png',
      sizeBytes: bytes.length,
      width: img.width,
      height: img.height,
      takenAt: img.takenAt,
      ingestedAt: img.takenAt + 95,
      isAnimated: false,
      thumbnail: thumb,
      isScreenshotLike: Boolean(img.isScreenshotLike),
      lat: img.lat ?? null,
      lon: img.lon ?? null,
      deviceId: img.deviceId,
      archiveStatus: img.archiveStatus ?? 'on_computer',
      ...(img.archiveStatusReasonCode ? { archiveStatusReasonCode: img.archiveStatusReasonCode } : {}),
    });
  }
  const wav = encodeWav({ sampleRate: 8000, seconds: 0.5, frequency: 440 });
  const wavPath = `media/${AUDIO.filename}`;
  writeFileSync(join(root, wavPath), wav);
  files.push({
    id: AUDIO.id,
    filename: AUDIO.filename,
    path: wavPath,
    mimeType: 'audio/wav',
    sizeBytes: wav.length,
    durationSeconds: 0.5,
    takenAt: AUDIO.takenAt,
    ingestedAt: AUDIO.takenAt + 40,
    isAnimated: false,
    thumbnail: null,
    isScreenshotLike: false,
    lat: null,
    lon: null,
    deviceId: AUDIO.deviceId,
    archiveStatus: 'on_computer',
  });

  const media = ffmpeg ? writeMedia(root, ffmpeg, log) : [];
  files.push(...media);

  const faces = FACES.map((face) => {
    const crop = `faces/${face.id}.png`;
    const src = IMAGES.find((i) => i.id === face.fileId);
    const { x, y, w, h } = face.bbox;
    const fn = PATTERNS[src.pattern];
    // The named face is cut from its portrait; the grouped ones are drawn, one look per group.
    const pixel = face.clusterId
      ? (cx, cy) => faceCrop(face.clusterId, cx / 32, cy / 32)
      : (cx, cy) => fn((x + (cx / 32) * w) / src.width, (y + (cy / 32) * h) / src.height);
    writeFileSync(join(root, crop), encodePng(32, 32, pixel));
    return { ...face, crop };
  });

  // A library written without its media is written again once ffmpeg is there.
  const devices = DEVICES.map((d) => ({ ...d, totalUploads: files.filter((f) => f.deviceId === d.id).length }));
  const manifest = { version: SAMPLE_VERSION, media: media.length > 0, files, faces, people: PEOPLE, devices, pairRequests: [] };
  // Written last and renamed into place, so a half-written library is regenerated next time.
  const tmp = join(root, `${MANIFEST}.tmp-${process.pid}`);
  writeFileSync(tmp, JSON.stringify(manifest, null, 2) + '\n');
  renameSync(tmp, join(root, MANIFEST));
  return manifest;
}

function readManifest(dir) {
  try {
    return JSON.parse(readFileSync(join(dir, MANIFEST), 'utf8'));
  } catch {
    return null;
  }
}

// `ffmpeg` may be a function that looks for the tools: looking runs them, so it is
// called only when the library has to be written (a start with a complete library stays quick).
export function ensureSampleLibrary(dir, { ffmpeg = null, log = () => {} } = {}) {
  const manifest = readManifest(dir);
  if (manifest && manifest.version === SAMPLE_VERSION && manifest.media) return;
  const tools = typeof ffmpeg === 'function' ? ffmpeg() : ffmpeg;
  if (!manifest || manifest.version !== SAMPLE_VERSION || tools) generateSampleLibrary(dir, { ffmpeg: tools, log });
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  const dir = process.argv[2];
  if (!dir) {
    console.error('usage: node src/sample/generate.js <folder>');
    process.exit(2);
  }
  const ffmpeg = findMediaTools();
  const { media } = generateSampleLibrary(dir, { ffmpeg, log: (line) => console.error(line) });
  console.log(`sample library written to ${resolve(dir)}${media ? '' : ' (no ffmpeg: without video and voice memo)'}`);
}
