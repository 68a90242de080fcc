// The stand-in for the shell is held to the shell's own behaviour: argument checks
// from the table the shell's dispatcher tests use, and a restart that answers
// before the new server listens.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { ARGUMENT_TABLE } from '../lib/command-args.mjs';
import { ReferenceServer } from '../lib/reference-server.mjs';
import { createShellDouble } from '../lib/shell-double.mjs';

describe('the shell stand-in', () => {
  let server;
  before(async () => {
    server = new ReferenceServer();
    await server.start();
  });
  after(() => server.dispose());

  it('refuses bad arguments with the shell dispatcher\'s texts, also where a test set the answer', async () => {
    const double = createShellDouble(server);
    for (const name of Object.keys(ARGUMENT_TABLE.commands)) double.answer(name, () => 'body ran');
    for (const c of ARGUMENT_TABLE.cases) {
      await assert.rejects(double.handle(c.command, c.args), (e) => e === c.error, `${c.command} ${JSON.stringify(c.args)}`);
    }
    assert.equal(await double.handle('open_url', { url: 'https://example.com' }), 'body ran');
    assert.equal(await double.handle('edit_copy_with_photo_editor', { fileId: 3, editor: ['id', 'A', '/x', false, true] }), 'body ran');
  });

  it('refuses a URL that carries the session token in every form the shell reads it in', async () => {
    const double = createShellDouble(server);
    const token = readFileSync(join(server.dataDir, '.session_token'), 'utf8').trim();
    const wide = [...token.toUpperCase()].map((c) => String.fromCharCode(c.charCodeAt(0) + 0xfee0)).join('');
    for (const url of [
      `https://example.com/?t=${token.slice(0, 5)}\t${token.slice(5)}`,
      `https://example.com/#${token.slice(0, 9)}\r\n${token.slice(9)}`,
      `https://${wide}.example.com/`,
      `https://${encodeURIComponent(wide)}.example.com/`,
      `https://example.com/?t=${encodeURIComponent(encodeURIComponent(token.toUpperCase()))}`,
    ]) {
      await assert.rejects(double.handle('open_url', { url }), (e) => e === "Refused to open a URL that carries this app's session token", JSON.stringify(url));
    }
    assert.deepEqual(double.opened, []);
    assert.equal(await double.handle('open_url', { url: `https://example.com/?t=${token.slice(1)}` }), null);
    assert.deepEqual(double.opened, [`https://example.com/?t=${token.slice(1)}`]);
  });

  it('answers restart_backend once the new server is spawned, before it listens', async () => {
    const double = createShellDouble(server);
    const oldPid = server.child.pid;
    await double.handle('restart_backend', {});
    assert.notEqual(server.child.pid, oldPid);
    assert.equal(existsSync(join(server.dataDir, '.port')), false, 'the new server has not written its port yet');
    await assert.rejects(fetch(`${server.base}/api/status`));
    // As the shell, the new child is "starting" until the server answers, never "healthy" at once.
    assert.equal((await double.handle('get_backend_status', {})).state, 'starting');
    await double.restarting;
    assert.equal((await fetch(`${server.base}/api/status`)).ok, true);
    assert.equal((await double.handle('get_backend_status', {})).state, 'healthy');
  });
});
