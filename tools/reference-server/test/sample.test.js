// The generated sample library: valid PNG, WAV and ffmpeg-made files and records with the expected fields.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';
import { PNG_SIGNATURE, crc32 } from '../src/sample/png.js';
import { ensureSampleLibrary, generateSampleLibrary } from '../src/sample/generate.js';
import { findMediaTools } from '../src/sample/media.js';
import { sampleLibrary, tempDir } from './helpers.js';

function readPng(buf) {
  assert.deepEqual(buf.subarray(0, 8), PNG_SIGNATURE);
  const chunks = [];
  for (let at = 8; at < buf.length; ) {
    const length = buf.readUInt32BE(at);
    const type = buf.toString('ascii', at + 4, at + 8);
    const data = buf.subarray(at + 8, at + 8 + length);
    assert.equal(buf.readUInt32BE(at + 8 + length), crc32(buf.subarray(at + 4, at + 8 + length)), `CRC of ${type}`);
    chunks.push({ type, data });
    at += 12 + length;
  }
  assert.deepEqual(chunks.map((c) => c.type), ['IHDR', 'IDAT', 'IEND']);
  const width = chunks[0].data.readUInt32BE(0);
  const height = chunks[0].data.readUInt32BE(4);
  const pixels = inflateSync(chunks[1].data);
  assert.equal(pixels.length, (width * 3 + 1) * height);
  return { width, height };
}

const dir = sampleLibrary();
const manifest = JSON.parse(readFileSync(join(dir, 'library.json'), 'utf8'));

test('crc32 matches the PNG reference value', () => {
  assert.equal(crc32(Buffer.from('IEND')), 0xae426082);
});

test('images and thumbnails are valid PNGs of the recorded size', () => {
  const images = manifest.files.filter((f) => f.mimeType === 'image/png');
  assert.ok(images.length >= 5);
  for (const f of images) {
    const bytes = readFileSync(join(dir, f.path));
    assert.equal(bytes.length, f.sizeBytes, f.filename);
    assert.deepEqual(readPng(bytes), { width: f.width, height: f.height }, f.filename);
    const thumb = readPng(readFileSync(join(dir, f.thumbnail)));
    assert.equal(Math.max(thumb.width, thumb.height), 64, f.filename);
  }
  for (const face of manifest.faces) assert.deepEqual(readPng(readFileSync(join(dir, face.crop))), { width: 32, height: 32 });
});

test('the audio clip is a 16-bit mono PCM WAV of half a second', () => {
  const f = manifest.files.find((x) => x.mimeType === 'audio/wav');
  const wav = readFileSync(join(dir, f.path));
  assert.equal(wav.length, f.sizeBytes);
  assert.equal(wav.toString('ascii', 0, 4), 'RIFF');
  assert.equal(wav.readUInt32LE(4), wav.length - 8);
  assert.equal(wav.toString('ascii', 8, 16), 'WAVEfmt ');
  assert.deepEqual([wav.readUInt16LE(20), wav.readUInt16LE(22), wav.readUInt32LE(24), wav.readUInt16LE(34)], [1, 1, 8000, 16]);
  assert.equal(wav.readUInt32LE(40), 8000);
});

test('records have the fields of the library file and device records', () => {
  const ids = manifest.files.map((f) => f.id);
  assert.equal(new Set(ids).size, ids.length);
  for (const f of manifest.files) {
    for (const key of ['id', 'filename', 'mimeType', 'sizeBytes', 'takenAt', 'ingestedAt', 'isAnimated', 'isScreenshotLike']) assert.ok(key in f, `${f.filename}: ${key}`);
    assert.ok(f.ingestedAt >= f.takenAt);
  }
  assert.ok(manifest.files.some((f) => f.isScreenshotLike));
  assert.ok(manifest.files.some((f) => f.lat !== null));
  for (const d of manifest.devices) {
    for (const key of ['id', 'deviceName', 'deviceAlias', 'displayName', 'deviceIdentifier', 'online', 'lastSeen', 'totalUploads', 'alwaysAllow', 'forgottenAt']) assert.ok(key in d, `${d.id}: ${key}`);
    assert.equal(d.totalUploads, manifest.files.filter((f) => f.deviceId === d.id).length);
  }
});

test('the video and the voice memo are real media, recorded as ffprobe reads them', () => {
  const probe = (file) =>
    JSON.parse(
      execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'format=format_name,duration:stream=codec_type,codec_name,width,height', '-of', 'json', join(dir, file.path)], {
        encoding: 'utf8',
      }),
    );
  const video = manifest.files.find((f) => f.mimeType === 'video/mp4');
  const v = probe(video);
  assert.match(v.format.format_name, /mp4/);
  assert.deepEqual(v.streams.map((s) => [s.codec_type, s.codec_name]), [['video', 'h264'], ['audio', 'aac']]);
  assert.equal(video.durationSeconds, Math.round(Number(v.format.duration) * 1000) / 1000);
  assert.ok(video.durationSeconds > 2.9 && video.durationSeconds < 3.1, String(video.durationSeconds));
  assert.deepEqual([video.width, video.height], [v.streams[0].width, v.streams[0].height]);
  assert.equal(readFileSync(join(dir, video.path)).length, video.sizeBytes);
  const thumb = readFileSync(join(dir, video.thumbnail));
  assert.deepEqual(thumb.subarray(0, 8), PNG_SIGNATURE);
  assert.deepEqual([thumb.toString('ascii', 12, 16), thumb.readUInt32BE(16), thumb.readUInt32BE(20)], ['IHDR', 64, 48]);

  const memo = manifest.files.find((f) => f.mimeType === 'audio/mp4');
  const m = probe(memo);
  assert.deepEqual(m.streams.map((s) => [s.codec_type, s.codec_name]), [['audio', 'aac']]);
  assert.ok(memo.durationSeconds > 1.9 && memo.durationSeconds < 2.1, String(memo.durationSeconds));
  assert.equal(memo.thumbnail, null);
  assert.equal(manifest.media, true);
});

test('without ffmpeg the library has no video, and it is written again once ffmpeg is found', () => {
  const lib = join(tempDir(), 'library');
  ensureSampleLibrary(lib, { ffmpeg: null });
  const bare = JSON.parse(readFileSync(join(lib, 'library.json'), 'utf8'));
  assert.equal(bare.media, false);
  assert.deepEqual(bare.files.map((f) => f.id), [1, 2, 3, 4, 5, 6, 7]);
  for (const d of bare.devices) assert.equal(d.totalUploads, bare.files.filter((f) => f.deviceId === d.id).length);

  ensureSampleLibrary(lib, { ffmpeg: findMediaTools() });
  const full = JSON.parse(readFileSync(join(lib, 'library.json'), 'utf8'));
  assert.equal(full.media, true);
  assert.deepEqual(full.files.map((f) => f.id), [1, 2, 3, 4, 5, 6, 7, 8, 9]);
  const written = statSync(join(lib, 'library.json')).mtimeMs;
  let looked = false;
  ensureSampleLibrary(lib, {
    ffmpeg: () => {
      looked = true;
      return findMediaTools();
    },
  });
  assert.equal(statSync(join(lib, 'library.json')).mtimeMs, written, 'a complete library is kept');
  assert.equal(looked, false, 'a complete library does not look for ffmpeg');
});

test('an ffmpeg that fails leaves the media out and says why', () => {
  const lines = [];
  const m = generateSampleLibrary(join(tempDir(), 'library'), { ffmpeg: { ffmpeg: '/bin/false', ffprobe: '/bin/false' }, log: (l) => lines.push(l) });
  assert.equal(m.media, false);
  assert.equal(m.files.length, 7);
  assert.match(lines.join('\n'), /^the sample video and voice memo are left out: \/bin\/false exited with 1/);
});

test('ffmpeg is taken from the data folder, then the bundle, then PATH, and only as programs', () => {
  const root = tempDir();
  const triple = { x64: 'x86_64-unknown-linux-gnu', arm64: 'aarch64-unknown-linux-gnu' }[process.arch];
  const program = (path, mode = 0o755) => {
    mkdirSync(join(path, '..'), { recursive: true });
    writeFileSync(path, '#!/bin/sh\n');
    chmodSync(path, mode);
  };
  const appSupport = join(root, 'data');
  const resourcesBin = join(root, 'resources', 'bin');
  const onPath = join(root, 'path');
  program(join(onPath, 'ffmpeg'));
  program(join(onPath, 'ffprobe'));
  const find = () => findMediaTools({ appSupport, resourcesBin, pathVariable: `relative:${onPath}` });
  assert.deepEqual(find(), { ffmpeg: join(onPath, 'ffmpeg'), ffprobe: join(onPath, 'ffprobe'), from: 'PATH' });
  program(join(resourcesBin, `ffmpeg-${triple}`));
  program(join(resourcesBin, `ffprobe-${triple}`));
  assert.equal(find().from, 'resources');
  program(join(appSupport, 'bin', 'ffmpeg'));
  program(join(appSupport, 'bin', 'ffprobe'), 0o644); // not a program: passed over
  assert.equal(find().from, 'resources');
  chmodSync(join(appSupport, 'bin', 'ffprobe'), 0o755);
  assert.deepEqual(find(), { ffmpeg: join(appSupport, 'bin', 'ffmpeg'), ffprobe: join(appSupport, 'bin', 'ffprobe'), from: 'data folder' });
  assert.equal(findMediaTools({ pathVariable: 'relative:' }), null);
});
