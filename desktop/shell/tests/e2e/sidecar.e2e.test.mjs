// The ffmpeg bundle of the build, installed by the real shell into a fresh
// home: copied on the first start, found current on the next, copied again
// after the user deleted ffmpeg, and left alone under USE_MY_OWN_FFMPEG; and a
// library patched in the bundle reaches the installed copy.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import {
  SHELL,
  closeWindow,
  leftOver,
  makeHome,
  pressKey,
  processesWithEnv,
  shellEnv,
  waitFor,
  windowsNamed,
} from './harness.mjs';

const BUNDLE = SHELL ? path.join(path.dirname(SHELL), 'resources', 'bin') : '';

// Starts the shell, waits until it has started its server (and until `ready`
// holds, when given), quits it as a user does, and answers what it wrote on
// standard error.
async function startAndQuit(home, ready = null, program = SHELL) {
  const shell = spawn(program, [], { env: shellEnv(home), stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  shell.stderr.on('data', (d) => (stderr += d));
  const exited = new Promise((r) => shell.once('exit', r));
  try {
    await waitFor('the server start', () => /Backend started \(pid: \d+\)/.test(stderr), { timeoutMs: 30000 });
    if (ready) await waitFor(ready.what, ready.check, { timeoutMs: 120000 });
    const win = await waitFor('the window', () => windowsNamed('Tovrin Sync AI', home)[0], { timeoutMs: 20000 });
    closeWindow(win);
    const dialog = await waitFor('the quit confirmation', () => windowsNamed('Quit Tovrin Sync AI?', home)[0], { timeoutMs: 10000 });
    pressKey(dialog, 'Return');
    await Promise.race([exited, new Promise((_, reject) => setTimeout(() => reject(new Error('the shell did not quit')), 20000))]);
    await waitFor('the server to end', () => leftOver(home).length === 0, { timeoutMs: 15000 });
  } finally {
    if (shell.exitCode === null) shell.kill('SIGKILL');
  }
  return stderr.split('\n').filter((l) => l.startsWith('[FFMPEG]') || l.includes('ffmpeg sidecar'));
}

// Runs an installed program as anything else would: no library path of our own.
function runInstalled(program, args) {
  const env = { PATH: '/usr/bin:/bin' };
  return spawnSync(program, args, { env, encoding: 'utf8', timeout: 20000 });
}

describe('the ffmpeg sidecar of the build', { timeout: 300000 }, () => {
  let home;
  let bin;
  let version;

  before(() => {
    assert.ok(SHELL && fs.existsSync(SHELL), 'TOVRIN_SHELL_BIN names the built shell');
    assert.ok(fs.existsSync(path.join(BUNDLE, 'FFMPEG_VERSION')), `the build laid ffmpeg into ${BUNDLE}`);
    version = fs.readFileSync(path.join(BUNDLE, 'FFMPEG_VERSION'), 'utf8').trim();
    home = makeHome();
    bin = path.join(home.dataDir, 'bin');
  });

  after(() => {
    for (const pid of processesWithEnv('HOME', home?.root)) process.kill(pid, 'SIGKILL');
  });

  it('installs on the first start a copy that runs from the data folder', async () => {
    // The server makes the sample library's video with the installed copy
    // while it starts; on a busy machine that outlasts a quick quit.
    const video = path.join(home.dataDir, 'sample-library', 'media', 'VID_20240503_130512.mp4');
    const serverLog = path.join(home.dataDir, 'logs', 'tovrin-sync-server.log');
    const listening = () => fs.existsSync(serverLog) && fs.readFileSync(serverLog, 'utf8').includes('listening on http');
    const lines = await startAndQuit(home, { what: 'the server to listen', check: listening });
    assert.deepEqual(lines, [`[FFMPEG] Installed sidecar v${version} to ${bin}`]);
    for (const tool of ['ffmpeg', 'ffprobe']) {
      const r = runInstalled(path.join(bin, tool), ['-version']);
      assert.equal(r.status, 0, `${tool} -version: ${r.stderr}`);
      assert.ok(r.stdout.split('\n')[0].startsWith(`${tool} version ${version}`), r.stdout.split('\n')[0]);
    }
    // Every library but the C library's comes from the sidecar folder itself.
    const ldd = spawnSync('ldd', [path.join(bin, 'ffmpeg')], { encoding: 'utf8' }).stdout;
    const listed = fs
      .readFileSync(path.join(BUNDLE, 'linux64-lgpl-shared', 'LINUX_SO_MANIFEST.txt'), 'utf8')
      .split('\n')
      .filter((l) => l && !l.startsWith('#'));
    assert.ok(listed.includes('libavcodec.so.59') || listed.some((n) => n.startsWith('libavcodec.so.')));
    for (const line of ldd.split('\n').filter((l) => l.includes('=>'))) {
      const [name, where] = line.trim().split(/\s+=>\s+/);
      if (listed.includes(name)) assert.ok(where.startsWith(`${bin}/`), line);
    }
    for (const name of listed) assert.ok(fs.existsSync(path.join(bin, name)), name);
    // The server made the sample library's video with the installed copy.
    assert.match(fs.readFileSync(serverLog, 'utf8'), new RegExp(`ffmpeg for the sample media: ${bin}/ffmpeg \\(data folder\\)`));
    assert.ok(fs.existsSync(video));
  });

  it('finds the installed copy current on the next start and copies nothing', async () => {
    const before = fs.statSync(path.join(bin, 'ffmpeg'));
    const lines = await startAndQuit(home);
    assert.deepEqual(lines, [`[FFMPEG] Sidecar v${version} already installed, skipping copy`]);
    const now = fs.statSync(path.join(bin, 'ffmpeg'));
    assert.equal(now.ino, before.ino);
    assert.equal(now.mtimeMs, before.mtimeMs);
  });

  it('copies again after the user deleted ffmpeg from the sidecar folder', async () => {
    fs.rmSync(path.join(bin, 'ffmpeg'));
    const lines = await startAndQuit(home);
    assert.deepEqual(lines, [`[FFMPEG] Installed sidecar v${version} to ${bin}`]);
    assert.equal(runInstalled(path.join(bin, 'ffmpeg'), ['-version']).status, 0);
  });

  it('leaves the folder to the user once USE_MY_OWN_FFMPEG is there', async () => {
    fs.writeFileSync(path.join(bin, 'USE_MY_OWN_FFMPEG'), '');
    fs.rmSync(path.join(bin, 'ffmpeg'));
    const lines = await startAndQuit(home);
    assert.deepEqual(lines, [`[FFMPEG] USE_MY_OWN_FFMPEG found in ${bin}; using the user's own FFmpeg, no install`]);
    assert.equal(fs.existsSync(path.join(bin, 'ffmpeg')), false);
  });
});

// The shell beside a bundle of its own (its resource folder is its program's
// folder): the build's files, linked, but for what a test changes.
function appWithOwnBundle(root) {
  const app = path.join(root, 'app');
  const resources = path.join(app, 'resources');
  fs.mkdirSync(resources, { recursive: true });
  fs.copyFileSync(SHELL, path.join(app, 'tovrin-sync-ai'));
  fs.chmodSync(path.join(app, 'tovrin-sync-ai'), 0o755);
  for (const f of ['tovrin-sync-server', 'tovrin-sync-server.js']) {
    fs.copyFileSync(path.join(BUNDLE, '..', f), path.join(resources, f));
    fs.chmodSync(path.join(resources, f), fs.statSync(path.join(BUNDLE, '..', f)).mode);
  }
  fs.cpSync(BUNDLE, path.join(resources, 'bin'), { recursive: true });
  return { program: path.join(app, 'tovrin-sync-ai'), bin: path.join(resources, 'bin') };
}

describe('a security update of a bundled library', { timeout: 300000 }, () => {
  it('reaches the copy installed in the data folder at the next start', async () => {
    const home = makeHome();
    const installed = path.join(home.dataDir, 'bin');
    const own = appWithOwnBundle(home.root);
    const version = fs.readFileSync(path.join(own.bin, 'FFMPEG_VERSION'), 'utf8').trim();
    try {
      assert.deepEqual(await startAndQuit(home, null, own.program), [`[FFMPEG] Installed sidecar v${version} to ${installed}`]);

      // The "patched" library: same name, same programs, same version line;
      // the build writes its new hash and size into the bundle's manifest.
      const manifestFile = path.join(own.bin, 'FFMPEG_BUNDLE_MANIFEST');
      const lines = fs.readFileSync(manifestFile, 'utf8').split('\n').filter(Boolean);
      const index = lines.findIndex((l) => /^\S+ \d+ libwebp\.so\./.test(l));
      assert.ok(index >= 0, 'the bundle carries libwebp');
      const name = lines[index].split(' ')[2];
      const library = path.join(own.bin, 'linux64-lgpl-shared', name);
      const patched = Buffer.concat([fs.readFileSync(library), Buffer.from('patched\n')]);
      fs.writeFileSync(library, patched);
      lines[index] = `${createHash('sha256').update(patched).digest('hex')} ${patched.length} ${name}`;
      fs.writeFileSync(manifestFile, `${lines.join('\n')}\n`);

      assert.deepEqual(await startAndQuit(home, null, own.program), [
        '[FFMPEG] Version mismatch or incomplete install — replacing sidecar',
        `[FFMPEG] Installed sidecar v${version} to ${installed}`,
      ]);
      assert.ok(fs.readFileSync(path.join(installed, name)).equals(patched), `the installed ${name} is the patched one`);
      assert.equal(runInstalled(path.join(installed, 'ffmpeg'), ['-version']).status, 0);
      assert.deepEqual(await startAndQuit(home, null, own.program), [`[FFMPEG] Sidecar v${version} already installed, skipping copy`]);
    } finally {
      for (const pid of processesWithEnv('HOME', home.root)) process.kill(pid, 'SIGKILL');
    }
  });
});
