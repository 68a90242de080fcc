// Quit in the real shell: the confirmation on close, Cancel keeps everything,
// OK tells the page, ends the server's whole tree and the llama-server process,
// and the shell exits 0 with nothing of it left running.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, describe, it } from 'node:test';

import {
  SHELL,
  WebDriver,
  alive,
  closeWindow,
  leftOver,
  makeHome,
  pressKey,
  processesWithEnv,
  quitConfirmation,
  serverTree,
  shellEnv,
  waitFor,
  windowsNamed,
} from './harness.mjs';

const TITLE = 'Tovrin Sync AI';
const DIALOG = 'Quit Tovrin Sync AI?';
const homes = [];

function serverEnv() {
  return { TOVRIN_REFERENCE_GRANDCHILD: '1', TOVRIN_REFERENCE_LLAMA: '1' };
}

const confirmation = quitConfirmation;

after(() => {
  for (const home of homes) {
    for (const pid of processesWithEnv('HOME', home.root)) process.kill(pid, 'SIGKILL');
  }
});

describe('quitting the shell', { timeout: 120000 }, () => {
  it('asks first, keeps everything on Cancel, and ends the whole server tree on OK', async () => {
    const home = makeHome();
    homes.push(home);
    const shell = spawn(SHELL, [], { env: shellEnv(home, serverEnv()), stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    shell.stderr.on('data', (d) => (stderr += d));
    const exited = new Promise((resolve) => shell.on('exit', (code, signal) => resolve({ code, signal })));

    const [win] = await waitFor('the window', () => windowsNamed(TITLE, home).length === 1 && windowsNamed(TITLE, home));
    const pids = await serverTree(home.dataDir);

    closeWindow(win);
    pressKey(await confirmation(home), 'Escape');
    await waitFor('the confirmation to close', () => windowsNamed(DIALOG, home).length === 0);
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(windowsNamed(TITLE, home).length, 1, 'the window stays after Cancel');
    assert.ok(pids.every(alive), 'the server tree stays after Cancel');

    closeWindow(win);
    pressKey(await confirmation(home), 'Return');
    const result = await Promise.race([
      exited,
      new Promise((_, reject) => setTimeout(() => reject(new Error(`shell did not exit: ${stderr}`)), 30000).unref()),
    ]);
    assert.deepEqual(result, { code: 0, signal: null }, stderr);
    await waitFor('every process of the tree to end', () => !pids.some(alive), { timeoutMs: 5000 });
    assert.equal(fs.existsSync(path.join(home.dataDir, '.llama-server.pid')), false);
    // The web engine's helper processes follow their parent out shortly after.
    await waitFor('nothing of the shell left running', () => leftOver(home).length === 0, {
      timeoutMs: 10000,
    }).catch(() => {
      const left = leftOver(home).map((p) => {
        try {
          return `${p} ${fs.readFileSync(`/proc/${p}/cmdline`, 'utf8').replace(/\0/g, ' ')}`;
        } catch {
          return String(p);
        }
      });
      assert.fail(`still running: ${left.join('; ')}`);
    });
  });

  it('tells the page before it stops', async () => {
    const home = makeHome();
    homes.push(home);
    const pings = [];
    const sink = http.createServer((req, res) => {
      pings.push(req.url);
      res.end();
    });
    await new Promise((r) => sink.listen(0, '127.0.0.1', r));
    const { port } = sink.address();
    const wd = await WebDriver.start(shellEnv(home, { ...serverEnv(), TOVRIN_AUTOMATION: '1' }));
    try {
      await wd.newSession(SHELL);
      await waitFor('the page', async () => (await wd.run('return document.readyState')) === 'complete');
      await wd.runAsync(
        `const done = arguments[arguments.length - 1];
         window.__TOVRIN__.listen('app:quitting', (payload) => {
           fetch('http://127.0.0.1:${port}/quitting?payload=' + JSON.stringify(payload), { mode: 'no-cors' });
         }).then(() => done(true), (e) => done(String(e)));`,
      );
      const pids = await serverTree(home.dataDir);
      const [win] = windowsNamed(TITLE, home);
      closeWindow(win);
      pressKey(await confirmation(home), 'Return');
      await waitFor('app:quitting on the page', () => pings.length > 0);
      assert.deepEqual(pings, ['/quitting?payload=null']);
      await waitFor('the server tree to end', () => !pids.some(alive), { timeoutMs: 15000 });
    } finally {
      await wd.stop();
      sink.close();
    }
  });

  it('ends cleanly on SIGTERM even while the confirmation is open', async () => {
    const home = makeHome();
    homes.push(home);
    const shell = spawn(SHELL, [], { env: shellEnv(home, serverEnv()), stdio: 'ignore' });
    const exited = new Promise((resolve) => shell.on('exit', (code, signal) => resolve({ code, signal })));
    const [win] = await waitFor('the window', () => windowsNamed(TITLE, home).length === 1 && windowsNamed(TITLE, home));
    const pids = await serverTree(home.dataDir);
    closeWindow(win);
    await confirmation(home);
    shell.kill('SIGTERM');
    assert.deepEqual(await exited, { code: 0, signal: null });
    await waitFor('the server tree to end', () => !pids.some(alive), { timeoutMs: 10000 });
  });

  it('ends the whole server tree when the display goes away under it', async () => {
    const home = makeHome();
    homes.push(home);
    // A display of this test's own, so it can vanish as at a logout or an X server crash.
    const xvfb = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    const display = await new Promise((resolve, reject) => {
      let out = '';
      xvfb.stdout.on('data', (d) => {
        out += d;
        if (out.includes('\n')) resolve(`:${out.trim()}`);
      });
      xvfb.on('exit', () => reject(new Error('Xvfb did not start')));
    });
    const shell = spawn(SHELL, [], { env: shellEnv(home, { ...serverEnv(), DISPLAY: display }), stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    shell.stderr.on('data', (d) => (stderr += d));
    const exited = new Promise((resolve) => shell.on('exit', (code, signal) => resolve({ code, signal })));
    try {
      const pids = await serverTree(home.dataDir);
      xvfb.kill('SIGKILL');
      const result = await Promise.race([
        exited,
        new Promise((_, reject) => setTimeout(() => reject(new Error(`shell did not exit: ${stderr}`)), 20000).unref()),
      ]);
      assert.deepEqual(result, { code: 1, signal: null }, stderr);
      assert.ok(!pids.some(alive), `still running after the shell ended: ${pids.filter(alive).join(', ')}`);
    } finally {
      xvfb.kill('SIGKILL');
      shell.kill('SIGKILL');
    }
  });
});
