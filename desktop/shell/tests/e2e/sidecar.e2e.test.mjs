// The ffmpeg bundle of the build, installed by the real shell into a fresh
// home: copied on the first start, found current on the next, copied again
// after the user deleted ffmpeg, and left alone under USE_MY_OWN_FFMPEG; a
// library patched in the bundle reaches the installed copy; and a quit during
// the first start's copy ends it at its next file.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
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

describe('a quit during the first start', { timeout: 300000 }, () => {
  it("ends the sidecar copy at its next file, and the next start completes it", async () => {
    const home = makeHome();
    const installed = path.join(home.dataDir, 'bin');
    const own = appWithOwnBundle(home.root);
    const version = fs.readFileSync(path.join(own.bin, 'FFMPEG_VERSION'), 'utf8').trim();
    // Two libraries of the bundle as pipes: the copy waits in the first it
    // reaches until the test writes it, and the second comes after it.
    const libraries = path.join(own.bin, 'linux64-lgpl-shared');
    const names = fs.readdirSync(libraries).filter((n) => /\.so(\.|$)/.test(n)).slice(0, 2);
    assert.equal(names.length, 2, 'the bundle carries libraries');
    const go = path.join(home.root, 'go');
    const saved = names.map((name, i) => {
      const library = path.join(libraries, name);
      const copy = path.join(home.root, `saved-${name}`);
      fs.copyFileSync(library, copy);
      fs.rmSync(library);
      execFileSync('mkfifo', [library]);
      return { library, copy, reached: path.join(home.root, `reached-${i}`) };
    });
    // A writer for each: its open returns once the copy opens the pipe to read
    // it, and it writes the library when told.
    const writers = saved.map(({ library, copy, reached }) =>
      spawn('/bin/sh', ['-c', 'exec 3>"$1"; : >"$2"; while [ ! -e "$3" ]; do sleep 0.02; done; cat "$0" >&3', copy, library, reached, go], {
        stdio: 'ignore',
      }),
    );
    const shell = spawn(own.program, [], { env: shellEnv(home), stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    shell.stderr.on('data', (d) => (stderr += d));
    const exited = new Promise((r) => shell.once('exit', (code, signal) => r({ code, signal })));
    try {
      await waitFor('the copy to wait in a library', () => saved.some((s) => fs.existsSync(s.reached)), { timeoutMs: 60000 }).catch((e) =>
        assert.fail(`${e.message}; the shell wrote: ${stderr}`),
      );
      const win = await waitFor('the window', () => windowsNamed('Tovrin Sync AI', home)[0], { timeoutMs: 20000 });
      closeWindow(win);
      pressKey(await waitFor('the quit confirmation', () => windowsNamed('Quit Tovrin Sync AI?', home)[0], { timeoutMs: 10000 }), 'Return');
      await waitFor('the quit to wait for the start', () => stderr.includes("the quit waits for the server's start to end"));
      fs.writeFileSync(go, '');
      assert.deepEqual(await Promise.race([exited, new Promise((_, reject) => setTimeout(() => reject(new Error('the shell did not quit')), 20000))]), {
        code: 0,
        signal: null,
      });
      assert.match(stderr, /ffmpeg sidecar install failed: .*the copy was stopped for the quit after \d+ of \d+ files; the next start completes it/);
      assert.doesNotMatch(stderr, /Backend started/);
      assert.equal(fs.existsSync(path.join(installed, 'FFMPEG_BUNDLE_MANIFEST')), false, 'an unfinished copy never passes as current');
    } finally {
      for (const w of writers) w.kill('SIGKILL');
      if (shell.exitCode === null) shell.kill('SIGKILL');
    }
    for (const { library, copy } of saved) {
      fs.rmSync(library);
      fs.copyFileSync(copy, library);
    }
    try {
      const lines = await startAndQuit(home, null, own.program);
      assert.equal(lines.at(-1), `[FFMPEG] Installed sidecar v${version} to ${installed}`);
      assert.equal(runInstalled(path.join(installed, 'ffmpeg'), ['-version']).status, 0);
    } finally {
      for (const pid of processesWithEnv('HOME', home.root)) process.kill(pid, 'SIGKILL');
    }
  });
});
