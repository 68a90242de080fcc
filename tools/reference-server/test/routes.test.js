// Behaviour of the API areas on the sample library.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { connect } from 'node:net';
import { join } from 'node:path';
import { TOKEN, apiCall, call, eventStream, startInProcess, waitUntil } from './helpers.js';

test('status, identity and indexing answers carry the fields the interface reads', async (t) => {
  const s = await startInProcess(t);
  const status = (await call(s.port, 'GET', '/api/status')).json();
  for (const key of ['ok', 'version', 'db', 'syncthing', 'ollama', 'cloud', 'ingestion', 'totalFiles', 'localIp', 'hostname', 'platform', 'desktopSyncRole']) {
    assert.ok(key in status, key);
  }
  assert.equal(status.totalFiles, 9);
  assert.deepEqual((await apiCall(s, 'GET', '/api/desktop/identity')).json(), { instanceId: 'inst-test', pid: process.pid });
  const ingestion = (await apiCall(s, 'GET', '/api/ingestion/status')).json();
  assert.deepEqual(Object.keys(ingestion).sort(), ['done', 'enriched', 'errors', 'indexing_paused', 'processing', 'queued', 'stale_count', 'thumbnail_paused', 'thumbnailed', 'thumbnailing']);
  const caps = (await call(s.port, 'GET', '/api/system/capabilities')).json();
  assert.equal(typeof caps.totalMemoryGB, 'number');
  const captioning = (await apiCall(s, 'GET', '/api/advanced-model/captioning')).json();
  // No job has run: nothing to count, so no caption card shows for it.
  assert.deepEqual(captioning, { running: false, paused: false, done: 0, total: 0, captioned: 0 });
  assert.equal((await apiCall(s, 'GET', '/api/tier')).json().tier, 'basic');
});

test('config: PATCH merges into config.json in the data folder, GET reads it back', async (t) => {
  const s = await startInProcess(t);
  assert.deepEqual((await apiCall(s, 'GET', '/api/config')).json(), { language: 'system', colorMode: 'auto', fontSize: 'medium' });
  assert.equal((await apiCall(s, 'PATCH', '/api/config', { colorMode: 'dark' })).status, 200);
  assert.equal((await apiCall(s, 'PATCH', '/api/config', { language: 'zh-TW' })).status, 200);
  assert.deepEqual(JSON.parse(readFileSync(join(s.appSupport, 'config.json'), 'utf8')), { colorMode: 'dark', language: 'zh-TW' });
  assert.deepEqual((await apiCall(s, 'GET', '/api/config')).json(), { language: 'zh-TW', colorMode: 'dark', fontSize: 'medium' });
  for (const bad of [{ colorMode: 'Dark' }, { fontSize: 'huge' }, { language: '' }, [1]]) {
    assert.equal((await apiCall(s, 'PATCH', '/api/config', bad)).status, 400, JSON.stringify(bad));
  }
});

test('devices: alias, auto-allow, rename, forget and merge', async (t) => {
  const s = await startInProcess(t);
  const device = async (id) => (await apiCall(s, 'GET', '/api/devices')).json().devices.find((d) => d.id === id);
  const patch = (id, body) => apiCall(s, 'PATCH', `/api/devices/${id}`, body);

  const cases = [
    [{ alias: '  Work phone ' }, { deviceAlias: 'Work phone', displayName: 'Work phone' }],
    [{ alias: null }, { deviceAlias: null, displayName: 'Pixel 8' }],
    [{ alwaysAllow: false }, { alwaysAllow: false }],
    [{ name: 'Pixel 8 (2)' }, { deviceName: 'Pixel 8 (2)', displayName: 'Pixel 8 (2)' }],
  ];
  for (const [body, expected] of cases) {
    assert.equal((await patch('d-5f2c81a0', body)).status, 200, JSON.stringify(body));
    const d = await device('d-5f2c81a0');
    for (const [k, v] of Object.entries(expected)) assert.equal(d[k], v, `${JSON.stringify(body)} ${k}`);
  }
  assert.equal((await patch('d-5f2c81a0', { alwaysAllow: 'yes' })).status, 400);
  assert.equal((await patch('nope', { alias: 'x' })).status, 404);

  assert.equal((await apiCall(s, 'DELETE', '/api/devices/d-9a41c3e7')).status, 200);
  const forgotten = await device('d-9a41c3e7');
  assert.equal(typeof forgotten.forgottenAt, 'string');
  assert.equal(forgotten.online, false);

  assert.equal((await apiCall(s, 'POST', '/api/devices/d-9a41c3e7/merge', { mergeIntoDeviceId: 'd-5f2c81a0' })).status, 400);
  const merged = await apiCall(s, 'POST', '/api/devices/d-9a41c3e7/merge', { mergeIntoDeviceId: 'd-5f2c81a0', confirmPhysicalRelocation: true });
  assert.equal(merged.status, 200);
  assert.equal(await device('d-9a41c3e7'), undefined);
  assert.equal((await device('d-5f2c81a0')).totalUploads, 9);
});

test('pairing: a phone asks, the interface sees it pending and approves; events follow', async (t) => {
  const s = await startInProcess(t);
  const events = await eventStream(t, s);

  const asked = await call(s.port, 'POST', '/api/pair/request', { body: { deviceName: 'Tablet', platform: 'android' } });
  const { requestId } = asked.json();
  const pending = (await apiCall(s, 'GET', '/api/pair/pending')).json().requests;
  assert.deepEqual(pending.map((r) => [r.id, r.deviceName]), [[requestId, 'Tablet']]);

  const approved = (await apiCall(s, 'POST', '/api/pair/approve', { requestId, alwaysAllow: true })).json();
  assert.deepEqual((await call(s.port, 'GET', `/api/pair/status?requestId=${requestId}`)).json(), { requestId, status: 'approved', deviceId: approved.deviceId });
  const device = (await apiCall(s, 'GET', '/api/devices')).json().devices.find((d) => d.id === approved.deviceId);
  assert.equal(device.alwaysAllow, true);
  assert.equal((await apiCall(s, 'POST', '/api/pair/approve', { requestId })).status, 404, 'answered once');

  const second = (await call(s.port, 'POST', '/api/pair/request', { body: { deviceName: 'Old phone' } })).json().requestId;
  assert.equal((await call(s.port, 'POST', '/api/pair/cancel', { body: { requestId: second } })).status, 200);
  assert.deepEqual((await apiCall(s, 'GET', '/api/pair/pending')).json().requests, []);

  await waitUntil(() => events.length >= 6, { what: 'six events' });
  assert.deepEqual(
    events.map((e) => e.event),
    ['connected', 'pair:request', 'device:approved', 'device:registry-changed', 'pair:request', 'pair:cancelled'],
  );
  assert.deepEqual(events[2].data, { id: approved.deviceId, deviceName: 'Tablet' });
});

test('files: list pages, details, thumbnails, face crops and media with ranges', async (t) => {
  const s = await startInProcess(t);
  const page = (await apiCall(s, 'GET', '/api/files?limit=2&offset=1')).json();
  assert.equal(page.total, 9);
  assert.deepEqual(page.files.map((f) => f.id), [6, 5]);
  assert.equal((await apiCall(s, 'GET', '/api/files?limit=x')).status, 400);

  const details = (await apiCall(s, 'GET', '/api/files/3/metadata')).json();
  assert.equal(details.metadataReadStatus, 'available');
  assert.deepEqual(details.syncAttributions, [{ deviceId: 'd-9a41c3e7', attributedAt: details.file.ingestedAt }]);

  const image = s.state.fileById('1');
  const thumb = await call(s.port, 'GET', '/api/thumbnail/1?v=12');
  assert.equal(thumb.headers['content-type'], 'image/png');
  assert.equal(thumb.raw.subarray(1, 4).toString(), 'PNG');
  assert.equal((await call(s.port, 'GET', '/api/thumbnail/7')).status, 404, 'audio has no thumbnail');
  const videoThumb = await call(s.port, 'GET', '/api/thumbnail/8');
  assert.equal(videoThumb.status, 200, 'the video has the thumbnail ffmpeg cut');
  assert.equal(videoThumb.raw.subarray(1, 4).toString(), 'PNG');
  const videoDetails = (await apiCall(s, 'GET', '/api/files/8/metadata')).json();
  assert.deepEqual(videoDetails.embeddedMetadata, { FileType: 'MP4', Duration: 3, ImageWidth: 320, ImageHeight: 240, VideoCodec: 'h264', AudioCodec: 'aac' });
  const memoDetails = (await apiCall(s, 'GET', '/api/files/9/metadata')).json();
  assert.deepEqual(memoDetails.embeddedMetadata, { FileType: 'M4A', Duration: 2, SampleRate: 44100, AudioChannels: 1, AudioCodec: 'aac' });
  assert.equal((await call(s.port, 'GET', '/api/face-crop/1')).status, 200);
  assert.equal((await call(s.port, 'GET', '/api/face-crop/9')).status, 404);

  const whole = await apiCall(s, 'GET', '/api/media/1');
  assert.deepEqual(whole.raw, readFileSync(image.absolutePath));
  const audio = s.state.fileById('7');
  const ranges = [
    ['bytes=0-11', 206, 'bytes 0-11/8044', 12],
    ['bytes=8000-', 206, 'bytes 8000-8043/8044', 44],
    ['bytes=-4', 206, 'bytes 8040-8043/8044', 4],
    ['bytes=9000-', 416, 'bytes */8044', 0],
  ];
  for (const [range, status, contentRange, length] of ranges) {
    const r = await call(s.port, 'GET', `/api/media/7?token=${TOKEN}`, { headers: { Range: range } });
    assert.equal(r.status, status, range);
    assert.equal(r.headers['content-range'], contentRange, range);
    assert.equal(r.raw.length, length, range);
  }
  assert.equal(audio.sizeBytes, 8044);
});

test('file sources answer the shell\'s raw HTTP/1.1 request with a plain body', async (t) => {
  const s = await startInProcess(t);
  const raw = (path) =>
    new Promise((resolve, reject) => {
      const socket = connect(s.port, '127.0.0.1', () => {
        socket.write(`GET ${path} HTTP/1.1\r\nHost: 127.0.0.1:${s.port}\r\nX-Tovrin-Token: ${TOKEN}\r\nConnection: close\r\n\r\n`);
      });
      const chunks = [];
      socket.on('data', (c) => chunks.push(c));
      socket.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
      socket.on('error', reject);
    });
  const file = s.state.fileById('6');
  for (const kind of ['photo-editor', 'video-editor']) {
    const text = await raw(`/api/${kind}/source/6`);
    assert.ok(text.startsWith('HTTP/1.1 200 '), text);
    assert.doesNotMatch(text, /transfer-encoding: chunked/i);
    const body = text.slice(text.indexOf('\r\n\r\n') + 4);
    assert.deepEqual(JSON.parse(body), { path: file.absolutePath, filename: 'IMG_20240615_164455.png', mimeType: 'image/png', size: file.sizeBytes });
    assert.equal(readFileSync(file.absolutePath).length, file.sizeBytes);
  }
  const missing = await raw('/api/photo-editor/source/99');
  assert.ok(missing.startsWith('HTTP/1.1 404 '));
  assert.deepEqual(JSON.parse(missing.slice(missing.indexOf('\r\n\r\n') + 4)), { error: 'no file 99' });
});

test('the request record tells a path no area answers from one that is answered', async (t) => {
  const s = await startInProcess(t, { control: true });
  await apiCall(s, 'GET', '/api/status');
  await apiCall(s, 'GET', '/api/no-such-area');
  await apiCall(s, 'DELETE', '/api/status');
  const { requests } = (await apiCall(s, 'GET', '/__control/requests')).json();
  assert.deepEqual(
    requests.map((r) => [r.method, r.path, r.routed]),
    [
      ['GET', '/api/status', true],
      ['GET', '/api/no-such-area', false],
      ['DELETE', '/api/status', false],
    ],
  );
});
