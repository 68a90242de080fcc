// Failure and behaviour switches, by environment and by control endpoint, with real processes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createServer } from 'node:net';
import { apiCall, call, isAlive, killIfAlive, procIds, spawnServer, waitUntil } from './helpers.js';

const REPORT = '.startup-failure.json';

const failureCases = [
  { cause: 'exited', env: {}, occupant: null },
  { cause: 'spawn_failed', env: {}, occupant: null },
  { cause: 'port_owned_by_other', env: { TOVRIN_REFERENCE_OCCUPANT: 'postgres:4242' }, occupant: { pid: 4242, name: 'postgres' } },
  { cause: 'port_owned_by_other', env: {}, occupant: null },
  { cause: 'foreign_server', env: { TOVRIN_REFERENCE_OCCUPANT: 'tovrin-sync-server.exe:77' }, occupant: { pid: 77, name: 'tovrin-sync-server.exe' } },
];

for (const { cause, env, occupant } of failureCases) {
  test(`TOVRIN_REFERENCE_FAIL=${cause}${occupant ? ' with an occupant' : ''} writes the report and exits non-zero`, async (t) => {
    const s = await spawnServer(t, { TOVRIN_REFERENCE_FAIL: cause, TOVRIN_REFERENCE_PORT: '7830', ...env });
    assert.deepEqual(await s.exited, { code: 1, signal: null });
    assert.equal(s.file(REPORT), JSON.stringify({ instanceId: 'inst-1', cause, port: 7830, occupant }));
    assert.equal(s.file('.port'), null);
    assert.equal(s.file('.session_token'), null);
  });
}

test('TOVRIN_REFERENCE_INSTANCE_ID makes the report and the identity name another instance', async (t) => {
  const failing = await spawnServer(t, { TOVRIN_REFERENCE_FAIL: 'exited', TOVRIN_REFERENCE_INSTANCE_ID: 'other-9' });
  await failing.exited;
  assert.equal(JSON.parse(failing.file(REPORT)).instanceId, 'other-9');

  const running = await spawnServer(t, { TOVRIN_REFERENCE_INSTANCE_ID: 'other-9' });
  const identity = await call(running.port, 'GET', '/api/desktop/identity', { token: running.token });
  assert.equal(identity.json().instanceId, 'other-9');
});

test('a port held by another program gives a port_owned_by_other report', async (t) => {
  const holder = createServer();
  await new Promise((r) => holder.listen(0, '127.0.0.1', r));
  t.after(() => holder.close());
  const { port } = holder.address();
  const s = await spawnServer(t, { TOVRIN_REFERENCE_PORT: String(port) });
  assert.equal((await s.exited).code, 1);
  assert.deepEqual(JSON.parse(s.file(REPORT)), { instanceId: 'inst-1', cause: 'port_owned_by_other', port, occupant: null });
  assert.equal(s.file('.session_token'), null);
});

test('exit switches', async (t) => {
  const cases = [
    { name: 'at start', env: { TOVRIN_REFERENCE_EXIT_AT_START: '1' }, code: 1, wroteFiles: false },
    { name: 'at start with a code', env: { TOVRIN_REFERENCE_EXIT_AT_START: '1', TOVRIN_REFERENCE_EXIT_CODE: '3' }, code: 3, wroteFiles: false },
    { name: 'after N ms', env: { TOVRIN_REFERENCE_EXIT_AFTER_MS: '20' }, code: 1, wroteFiles: true },
    { name: 'after 0 ms with code 0', env: { TOVRIN_REFERENCE_EXIT_AFTER_MS: '0', TOVRIN_REFERENCE_EXIT_CODE: '0' }, code: 0, wroteFiles: true },
  ];
  for (const c of cases) {
    await t.test(c.name, async (tt) => {
      const s = await spawnServer(tt, c.env);
      assert.deepEqual(await s.exited, { code: c.code, signal: null });
      assert.equal(s.file('.server.pid') !== null, c.wroteFiles);
      assert.equal(s.file('.port') !== null, c.wroteFiles);
    });
  }
});

test('invalid switch values stop the server with a message', async (t) => {
  const cases = [
    [{ TOVRIN_REFERENCE_FAIL: 'crashed' }, /TOVRIN_REFERENCE_FAIL must be one of/],
    [{ TOVRIN_REFERENCE_PORT: '70000' }, /TOVRIN_REFERENCE_PORT/],
    [{ TOVRIN_REFERENCE_OCCUPANT: 'nopid' }, /TOVRIN_REFERENCE_OCCUPANT/],
  ];
  for (const [env, message] of cases) {
    const s = await spawnServer(t, env);
    assert.equal((await s.exited).code, 2);
    assert.match(s.output().stderr, message);
  }
});

test('TOVRIN_REFERENCE_GRANDCHILD keeps a grandchild in the server\'s process group', async (t) => {
  const s = await spawnServer(t, { TOVRIN_REFERENCE_GRANDCHILD: '1' });
  const pid = Number(await waitUntil(() => s.file('.reference-grandchild.pid'), { what: 'grandchild pid file' }));
  t.after(() => killIfAlive(pid));
  assert.ok(isAlive(pid));
  const ids = procIds(pid);
  assert.equal(ids.ppid, s.child.pid);
  assert.equal(ids.pgrp, procIds(s.child.pid).pgrp);

  // Ending only the server leaves the grandchild: only a kill of the whole tree ends it.
  s.child.kill('SIGKILL');
  await s.exited;
  assert.ok(isAlive(pid));
});

test('TOVRIN_REFERENCE_LLAMA writes .llama-server.pid of a llama-server that is no descendant of the server', async (t) => {
  const s = await spawnServer(t, { TOVRIN_REFERENCE_LLAMA: '1' });
  const pid = Number(await waitUntil(() => s.file('.llama-server.pid'), { what: 'llama pid file' }));
  t.after(() => killIfAlive(pid));
  assert.ok(isAlive(pid));
  assert.equal(procIds(pid).session, pid, 'runs in its own session');
  assert.notEqual(procIds(pid).ppid, s.child.pid, 'not a child of the server');
  await waitUntil(() => fs.readFileSync(`/proc/${pid}/cmdline`, 'latin1').split('\0')[0] === 'llama-server', {
    what: 'the llama-server name',
  });
  assert.ok(fs.readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').includes('TOVRIN_INSTANCE_ID=inst-1'));

  s.child.kill('SIGKILL');
  await s.exited;
  assert.ok(isAlive(pid));
});

test('TOVRIN_REFERENCE_IGNORE_TERM: SIGTERM does not end the server, SIGKILL does', async (t) => {
  const s = await spawnServer(t, { TOVRIN_REFERENCE_IGNORE_TERM: '1' });
  s.child.kill('SIGTERM');
  await waitUntil(() => s.output().stdout.includes('SIGTERM ignored'), { what: 'the ignored SIGTERM' });
  assert.equal((await apiCall(s, 'GET', '/api/status')).status, 200);
  s.child.kill('SIGKILL');
  assert.equal((await s.exited).signal, 'SIGKILL');
});

test('a port keeper takes the port once the server is gone', async (t) => {
  const s = await spawnServer(t, { TOVRIN_REFERENCE_CONTROL: '1' });
  const keeper = (await apiCall(s, 'POST', '/__control/port-keeper')).json().pid;
  t.after(() => killIfAlive(keeper));
  assert.equal(procIds(keeper).pgrp, procIds(s.child.pid).pgrp, 'in the server\'s group');
  s.child.kill('SIGKILL');
  await s.exited;
  await waitUntil(
    () =>
      new Promise((resolve) => {
        const probe = createServer();
        probe.once('error', () => resolve(true));
        probe.listen(s.port, '127.0.0.1', () => probe.close(() => resolve(false)));
      }),
    { what: 'the keeper to hold the port' },
  );
});

test('control endpoints drive the same switches at run time', async (t) => {
  const control = { TOVRIN_REFERENCE_CONTROL: '1' };

  await t.test('exit with a code', async (tt) => {
    const s = await spawnServer(tt, control);
    const r = await apiCall(s, 'POST', '/__control/exit', { code: 4 });
    assert.equal(r.status, 200);
    assert.deepEqual(await s.exited, { code: 4, signal: null });
  });

  await t.test('fail writes the report and exits 1', async (tt) => {
    const s = await spawnServer(tt, control);
    const occupant = { pid: 77, name: 'tovrin-sync-server' };
    const r = await apiCall(s, 'POST', '/__control/fail', { cause: 'foreign_server', occupant });
    assert.equal(r.status, 200);
    assert.equal((await s.exited).code, 1);
    assert.deepEqual(JSON.parse(s.file(REPORT)), { instanceId: 'inst-1', cause: 'foreign_server', port: s.port, occupant });
  });

  await t.test('grandchild and llama-server', async (tt) => {
    const s = await spawnServer(tt, control);
    const grandchild = (await apiCall(s, 'POST', '/__control/grandchild')).json().pid;
    const llama = (await apiCall(s, 'POST', '/__control/llama-server')).json().pid;
    tt.after(() => [grandchild, llama].forEach(killIfAlive));
    assert.equal(s.file('.reference-grandchild.pid'), String(grandchild));
    assert.equal(s.file('.llama-server.pid'), String(llama));
    assert.ok(isAlive(grandchild) && isAlive(llama));
  });

  await t.test('instance id', async (tt) => {
    const s = await spawnServer(tt, control);
    await apiCall(s, 'POST', '/__control/instance-id', { instanceId: 'other-2' });
    assert.equal((await apiCall(s, 'GET', '/api/desktop/identity')).json().instanceId, 'other-2');
    await apiCall(s, 'POST', '/__control/instance-id', { instanceId: null });
    assert.equal((await apiCall(s, 'GET', '/api/desktop/identity')).json().instanceId, 'inst-1');
  });

  await t.test('absent without TOVRIN_REFERENCE_CONTROL', async (tt) => {
    const s = await spawnServer(tt);
    assert.equal((await apiCall(s, 'POST', '/__control/exit', {})).status, 404);
    assert.equal(s.exit, null);
  });
});
