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

  it('opens a media file only as the shell does: a whole resolver record naming a file of this computer in full', async () => {
    const double = createShellDouble(server);
    const source = await (await fetch(`${server.base}/api/video-editor/source/8`, { headers: { 'X-Tovrin-Token': server.token() } })).json();
    assert.equal(await double.handle('open_media_file', { fileId: 8, kind: 'edit-video' }), null);
    assert.deepEqual(double.opened, [source.path]);

    const record = { path: source.path, filename: source.filename, mimeType: source.mimeType, size: source.size };
    const { path, ...noPath } = record;
    const { size, ...noSize } = record;
    const unknown = "The file's place on this computer is not known: ";
    const cases = [
      // a relative path is refused though the file exists beside the tests
      ['a relative path', 200, { ...record, path: 'package.json' }, 'The file is not on this computer: package.json'],
      ['a folder', 200, { ...record, path: server.dataDir }, `The file is not on this computer: ${server.dataDir}`],
      ['a URL', 200, { ...record, path: `file://${path}` }, `The file is not on this computer: file://${path}`],
      ['no path', 200, noPath, `${unknown}Could not parse resolver response: missing field \`path\``],
      ['no size', 200, noSize, `${unknown}Could not parse resolver response: missing field \`size\``],
      ['a size as text', 200, { ...record, size: String(size) }, `${unknown}Could not parse resolver response: invalid type: string "${size}", expected u64`],
      ['a negative size', 200, { ...record, size: -1 }, `${unknown}Could not parse resolver response: invalid value: integer \`-1\`, expected u64`],
      ['a short list', 200, [path, record.filename, record.mimeType], `${unknown}Could not parse resolver response: invalid length 3, expected struct NativePreviewFileResponse with 4 elements`],
      ['a text', 200, 'null', `${unknown}Could not parse resolver response: invalid type: null, expected struct NativePreviewFileResponse`],
      ['a refusal', 404, 'no such file', `${unknown}Resolver rejected native preview: no such file`],
      ['a byte order mark', 200, `\uFEFF${JSON.stringify(record)}`, `${unknown}Could not parse resolver response: expected value at line 1 column 1`],
    ];
    for (const [what, status, body, error] of cases) {
      await server.control('POST', '/__control/rules', {
        path: '/api/video-editor/source/8',
        method: 'GET',
        action: 'status',
        status,
        body: typeof body === 'string' ? body : JSON.stringify(body),
        times: 1,
      });
      await assert.rejects(double.handle('open_media_file', { fileId: 8, kind: 'edit-video' }), (e) => e === error, what);
    }
    assert.deepEqual(double.opened, [source.path], 'nothing else was handed to the desktop');

    // The shell also takes the record as a list of its four values.
    await server.control('POST', '/__control/rules', { path: '/api/video-editor/source/8', method: 'GET', action: 'status', status: 200, body: JSON.stringify(Object.values(record)), times: 1 });
    assert.equal(await double.handle('open_media_file', { fileId: 8, kind: 'edit-video' }), null);
    assert.deepEqual(double.opened, [source.path, source.path]);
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
