// Token, nonce and CORS rules.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { TOKEN, apiCall, call, startInProcess } from './helpers.js';

test('the token-free routes are exactly the documented ones plus the error report', async (t) => {
  const { app } = await startInProcess(t, { control: true });
  const open = app.router.routes.filter((r) => r.auth === 'public').map((r) => `${r.method} ${r.pattern}`);
  assert.deepEqual(open.sort(), [
    'GET /api/face-crop/:id',
    'GET /api/pair/status',
    'GET /api/status',
    'GET /api/system/capabilities',
    'GET /api/thumbnail/:id',
    'GET /api/ws-ticket',
    'POST /api/client-error',
    'POST /api/pair/cancel',
    'POST /api/pair/request',
  ]);
});

test('X-Tovrin-Token is checked on every path but the token-free ones', async (t) => {
  const { port } = await startInProcess(t);
  const cases = [
    // path, status without token, with a wrong token, with the right token
    ['/api/status', 200, 200, 200],
    ['/api/ws-ticket', 200, 200, 200],
    ['/api/system/capabilities', 200, 200, 200],
    ['/api/thumbnail/1', 200, 200, 200],
    ['/api/thumbnail/1?v=1718469990', 200, 200, 200],
    ['/api/face-crop/1', 200, 200, 200],
    ['/api/ingestion/status', 403, 403, 200],
    ['/api/desktop/identity', 403, 403, 200],
    ['/api/devices', 403, 403, 200],
    ['/api/config', 403, 403, 200],
    ['/api/pair/pending', 403, 403, 200],
    ['/api/media/1', 403, 403, 200],
    ['/api/photo-editor/source/1', 403, 403, 200],
    ['/api/thumbnails/1', 403, 403, 404],
    ['/api/no-such-thing', 403, 403, 404],
  ];
  for (const [path, none, wrong, right] of cases) {
    const got = [
      (await call(port, 'GET', path)).status,
      (await call(port, 'GET', path, { token: 'b'.repeat(64) })).status,
      (await call(port, 'GET', path, { token: TOKEN })).status,
    ];
    assert.deepEqual(got, [none, wrong, right], path);
  }
});

test('a refusal answers 403 with a JSON error; a wrong method 405', async (t) => {
  const { port } = await startInProcess(t);
  const wrongMethod = await call(port, 'POST', '/api/status');
  assert.equal(wrongMethod.status, 405);
  assert.equal(wrongMethod.headers.allow, 'GET');
  assert.equal((await call(port, 'POST', '/api/devices')).status, 403, 'token first on guarded paths');
  const r = await call(port, 'GET', '/api/ingestion/status', { token: TOKEN.slice(1) });
  assert.equal(r.status, 403);
  assert.deepEqual(r.json(), { error: 'invalid or missing X-Tovrin-Token' });
});

test('media takes the token from the query; other paths do not', async (t) => {
  const { port } = await startInProcess(t);
  const cases = [
    [`/api/media/1?token=${TOKEN}`, 200],
    [`/api/media/7?token=${encodeURIComponent(TOKEN)}`, 200],
    ['/api/media/1?token=nope', 403],
    [`/api/devices?token=${TOKEN}`, 403],
    [`/api/photo-editor/source/1?token=${TOKEN}`, 403],
  ];
  for (const [path, status] of cases) assert.equal((await call(port, 'GET', path)).status, status, path);
});

test('mutating requests need a nonce that was not used before', async (t) => {
  const { port } = await startInProcess(t);
  const patch = (opts) => call(port, 'PATCH', '/api/config', { token: TOKEN, body: { fontSize: 'large' }, ...opts });
  const cases = [
    [{}, 403, 'missing X-Tovrin-Nonce'],
    [{ nonce: '   ' }, 403, 'missing X-Tovrin-Nonce'],
    [{ nonce: 'n-1' }, 200, null],
    [{ nonce: 'n-1' }, 403, 'X-Tovrin-Nonce was already used'],
    [{ nonce: 'n-2' }, 200, null],
    [{ nonce: 'n-3', token: 'wrong' }, 403, 'invalid or missing X-Tovrin-Token'],
  ];
  for (const [opts, status, error] of cases) {
    const r = await patch(opts);
    assert.equal(r.status, status, JSON.stringify(opts));
    if (error) assert.equal(r.json().error, error);
  }
  for (const method of ['POST', 'PUT', 'DELETE']) {
    const r = await call(port, method, '/api/devices/d-5f2c81a0', { token: TOKEN });
    assert.equal(r.status, 403, method);
  }
  assert.equal((await call(port, 'GET', '/api/config', { token: TOKEN })).status, 200, 'GET needs no nonce');
});

test('the page posts error reports with neither token nor nonce', async (t) => {
  const s = await startInProcess(t, { control: true });
  const { port } = s;
  const report = { message: 'boom', stack: 'Error: boom\n at x', source: 'window.onerror', url: 'tovrin://localhost/' };
  const ok = await call(port, 'POST', '/api/client-error', { body: report });
  assert.equal(ok.status, 200);
  const kept = (await apiCall(s, 'GET', '/__control/client-errors')).json().reports;
  assert.deepEqual(kept.map(({ receivedAt, ...r }) => r), [report]);
  for (const bad of ['not json', '[]', '{"stack":"x"}']) {
    assert.equal((await call(port, 'POST', '/api/client-error', { body: bad })).status, 400, bad);
  }
});

test('CORS: preflights and Access-Control-Allow-Origin for the two page origins only', async (t) => {
  const { port } = await startInProcess(t);
  const preflight = (origin) =>
    call(port, 'OPTIONS', '/api/config', {
      headers: { Origin: origin, 'Access-Control-Request-Method': 'PATCH', 'Access-Control-Request-Headers': 'x-tovrin-token, x-tovrin-nonce, content-type' },
    });
  for (const origin of ['tovrin://localhost', 'http://127.0.0.1:5173']) {
    const r = await preflight(origin);
    assert.equal(r.status, 204, origin);
    assert.equal(r.headers['access-control-allow-origin'], origin);
    assert.equal(r.headers['access-control-allow-headers'], 'X-Tovrin-Token, X-Tovrin-Nonce, Content-Type');
    assert.match(r.headers['access-control-allow-methods'], /PATCH/);
    const get = await call(port, 'GET', '/api/status', { headers: { Origin: origin } });
    assert.equal(get.headers['access-control-allow-origin'], origin);
    const refused = await call(port, 'GET', '/api/devices', { headers: { Origin: origin } });
    assert.equal(refused.status, 403);
    assert.equal(refused.headers['access-control-allow-origin'], origin, 'the page can read the 403');
  }
  for (const origin of ['http://localhost:5173', 'tovrin://localhost.evil', 'https://example.com', 'null']) {
    const r = await preflight(origin);
    assert.equal(r.status, 403, origin);
    assert.equal(r.headers['access-control-allow-origin'], undefined);
    const get = await call(port, 'GET', '/api/status', { headers: { Origin: origin } });
    assert.equal(get.headers['access-control-allow-origin'], undefined, origin);
  }
});

test('TOVRIN_REFERENCE_STATUS_CODE and its control make /api/status answer that status', async (t) => {
  const starting = await startInProcess(t, { statusCode: 503 });
  assert.equal((await call(starting.port, 'GET', '/api/status')).status, 503);

  const { port } = await startInProcess(t, { control: true });
  const set = (status) => call(port, 'POST', '/__control/status-code', { token: TOKEN, nonce: `s-${status}`, body: { status } });
  assert.equal((await set(503)).status, 200);
  assert.equal((await call(port, 'GET', '/api/status')).status, 503);
  assert.equal((await set(200)).status, 200);
  assert.equal((await call(port, 'GET', '/api/status')).status, 200);
});
