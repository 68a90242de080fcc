// The process contract with the shell: files in the data folder, loopback binding, identity, launcher.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { ROOT, call, spawnServer, startInProcess, tempDir, waitUntil } from './helpers.js';

test('a start writes .server.pid, .session_token and .port and answers on that port', async (t) => {
  const s = await spawnServer(t);
  assert.equal(s.exit, null, s.output().stderr);
  assert.equal(s.file('.server.pid'), String(s.child.pid));
  assert.match(s.token, /^[0-9a-f]{64}$/);
  assert.ok(s.port > 0 && s.port < 65536);

  const status = await call(s.port, 'GET', '/api/status');
  assert.equal(status.status, 200);
  assert.equal(status.json().ok, true);
  const identity = await call(s.port, 'GET', '/api/desktop/identity', { token: s.token });
  assert.deepEqual(identity.json(), { instanceId: 'inst-1', pid: s.child.pid });
  await waitUntil(() => /listening on http:\/\/127\.0\.0\.1:\d+ /.test(s.output().stdout), { what: 'the listening line' });
});

test('every start makes a fresh token; the old one is refused', async (t) => {
  const appSupport = tempDir();
  const first = await spawnServer(t, {}, { appSupport });
  first.child.kill('SIGTERM');
  assert.deepEqual(await first.exited, { code: 0, signal: null });
  rmSync(join(appSupport, '.port'));

  const second = await spawnServer(t, {}, { appSupport });
  assert.notEqual(second.token, first.token);
  const stale = await call(second.port, 'GET', '/api/ingestion/status', { token: first.token });
  assert.equal(stale.status, 403);
  const fresh = await call(second.port, 'GET', '/api/ingestion/status', { token: second.token });
  assert.equal(fresh.status, 200);
});

test('TOVRIN_REFERENCE_PORT picks the port', async (t) => {
  const port = await new Promise((resolve) => {
    const probe = createServer().listen(0, '127.0.0.1', () => {
      const { port: p } = probe.address();
      probe.close(() => resolve(p));
    });
  });
  const s = await spawnServer(t, { TOVRIN_REFERENCE_PORT: String(port) });
  assert.equal(s.port, port);
  assert.equal((await call(port, 'GET', '/api/status')).status, 200);
});

test('binds the loopback address only', async (t) => {
  const { app } = await startInProcess(t);
  assert.equal(app.server.address().address, '127.0.0.1');

  const s = await spawnServer(t);
  if (!existsSync('/proc/net/tcp')) return t.skip('no /proc/net/tcp');
  const hexPort = s.port.toString(16).toUpperCase().padStart(4, '0');
  const listeners = readFileSync('/proc/net/tcp', 'utf8')
    .split('\n')
    .slice(1)
    .map((line) => line.trim().split(/\s+/))
    .filter((f) => f[1]?.endsWith(`:${hexPort}`) && f[3] === '0A');
  assert.deepEqual(
    listeners.map((f) => f[1]),
    [`0100007F:${hexPort}`],
  );
});

test('install-into-resources.sh lays a launcher that execs node with the script', async (t) => {
  const resources = join(tempDir(), 'resources');
  execFileSync(join(ROOT, 'install-into-resources.sh'), [resources], { stdio: 'pipe' });
  const program = join(resources, 'tovrin-sync-server');
  const script = join(resources, 'tovrin-sync-server.js');

  // As the shell starts it: program, script as the only argument, resources as working folder.
  const s = await spawnServer(t, {}, { command: program, args: [script], cwd: resources });
  assert.equal(s.exit, null, s.output().stderr);
  // exec: the launcher's pid is the server's pid, so killing the child kills the server.
  assert.equal(s.file('.server.pid'), String(s.child.pid));
  assert.equal((await call(s.port, 'GET', '/api/status')).status, 200);

  const bare = spawnSync(program, [], { encoding: 'utf8' });
  assert.equal(bare.status, 2);
  assert.match(bare.stderr, /no script given/);
});

test('install-into-resources.sh needs exactly one folder', () => {
  const r = spawnSync(join(ROOT, 'install-into-resources.sh'), [], { encoding: 'utf8' });
  assert.equal(r.status, 2);
  assert.match(r.stderr, /usage:/);
});

/** A port of the sync-port range, not the default, that nothing listens on now. */
async function freeRangePort() {
  for (let port = 7827; port <= 7836; port++) {
    const free = await new Promise((resolve) => {
      const probe = createServer()
        .once('error', () => resolve(false))
        .listen(port, '127.0.0.1', () => probe.close(() => resolve(true)));
    });
    if (free) return port;
  }
  throw new Error('every port of 7827-7836 is taken');
}

test('a restart listens on the sync port chosen in the settings, and on the default again once it is returned', async (t) => {
  const appSupport = tempDir();
  const restart = async (server) => {
    server.child.kill('SIGTERM');
    await server.exited;
    rmSync(join(appSupport, '.port'));
    return spawnServer(t, {}, { appSupport });
  };
  const first = await spawnServer(t, {}, { appSupport });
  const chosen = await freeRangePort();
  const saved = await call(first.port, 'POST', '/api/settings/sync-port', { token: first.token, nonce: true, body: { port: chosen } });
  assert.equal(saved.status, 200, saved.text);

  const second = await restart(first);
  assert.equal(second.port, chosen);
  const answer = (await call(chosen, 'GET', '/api/settings/sync-port', { token: second.token })).json();
  assert.deepEqual([answer.port, answer.restartRequired], [chosen, false]);

  assert.equal((await call(chosen, 'DELETE', '/api/settings/sync-port', { token: second.token, nonce: true })).status, 200);
  const third = await restart(second);
  assert.notEqual(third.port, chosen); // TOVRIN_REFERENCE_PORT=0 again
});

test('a chosen sync port that another program holds gives a port_owned_by_other report for that port', async (t) => {
  const appSupport = tempDir();
  const chosen = await freeRangePort();
  writeFileSync(join(appSupport, 'reference-settings.json'), JSON.stringify({ selectedPort: chosen }));
  const holder = createServer();
  await new Promise((r) => holder.listen(chosen, '127.0.0.1', r));
  t.after(() => holder.close());
  const s = await spawnServer(t, {}, { appSupport });
  await waitUntil(() => s.exit, { what: 'the server to end' });
  assert.equal(s.exit.code, 1);
  assert.equal(JSON.parse(s.file('.startup-failure.json')).port, chosen);
});
