// The generated sample library: valid PNG and WAV files and records with the expected fields.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';
import { PNG_SIGNATURE, crc32 } from '../src/sample/png.js';
import { sampleLibrary } from './helpers.js';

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
