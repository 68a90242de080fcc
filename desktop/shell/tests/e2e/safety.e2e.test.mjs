// What the shell must never do to the user's desktop, tried with real
// processes: a quit that a signal cannot cut short, a restart after a server
// that died and left a helper on its port, one instance even when two starts
// race, and a window that shows the app's own pages only.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { after, describe, it } from 'node:test';

import {
  alive,
  closeWindow,
  control,
  dropOnWindow,
  freePort,
  invoke,
  leftOver,
  makeHome,
  pressKey,
  processesWithEnv,
  quitConfirmation,
  readPid,
  serverTree,
  SHELL,
  shellEnv,
  startShell,
  stopAllShells,
  stopShell,
  waitFor,
  windowsNamed,
} from './harness.mjs';

const TITLE = 'Tovrin Sync AI';
const homes = [];
after(async () => {
  await stopAllShells();
  for (const home of homes) {
    for (const pid of processesWithEnv('HOME', home.root)) process.kill(pid, 'SIGKILL');
  }
});

function launch(home, env = {}) {
  const child = spawn(SHELL, [], { env: shellEnv(home, env), stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return { child, exited, stderr: () => stderr };
}

describe('shell safety', { timeout: 300000 }, () => {
  it('finishes stopping a server that ignores SIGTERM even when the shell is signalled mid-quit', async () => {
    const home = makeHome();
    homes.push(home);
    const shell = launch(home, {
      TOVRIN_REFERENCE_IGNORE_TERM: '1',
      TOVRIN_REFERENCE_GRANDCHILD: '1',
      TOVRIN_REFERENCE_LLAMA: '1',
    });
    const [win] = await waitFor('the window', () => windowsNamed(TITLE, home).length === 1 && windowsNamed(TITLE, home));
    const pids = await serverTree(home.dataDir);
    closeWindow(win);
    pressKey(await quitConfirmation(home), 'Return');
    // The scenario: a signal lands while the stop waits out the server's grace,
    // that is once the server has been asked to stop and has refused.
    const serverLog = path.join(home.dataDir, 'logs', 'tovrin-sync-server.log');
    await waitFor('the server to refuse the stop', () => fs.existsSync(serverLog) && fs.readFileSync(serverLog, 'utf8').includes('SIGTERM ignored'));
    shell.child.kill('SIGTERM');
    assert.deepEqual(await shell.exited, { code: 0, signal: null }, shell.stderr());
    assert.deepEqual(pids.filter(alive), [], `still running after the shell ended: ${shell.stderr()}`);
    assert.equal(fs.existsSync(path.join(home.dataDir, '.server.pid')), false, 'the stopped server\'s pid file goes');
  });

  it('leaves a stranger named by the pid files alone', async () => {
    const home = makeHome();
    homes.push(home);
    // Someone else's process, as a pid file left from before a reboot may name.
    const stranger = spawn('setsid', ['sleep', '100000'], { stdio: 'ignore' });
    // The server dies at once, so the pid files are all the shell has to go by.
    try {
      const shell = launch(home, { TOVRIN_REFERENCE_EXIT_AT_START: '1' });
      const [win] = await waitFor('the window', () => windowsNamed(TITLE, home).length === 1 && windowsNamed(TITLE, home));
      fs.writeFileSync(path.join(home.dataDir, '.server.pid'), String(stranger.pid));
      fs.writeFileSync(path.join(home.dataDir, '.llama-server.pid'), String(stranger.pid));
      closeWindow(win);
      pressKey(await quitConfirmation(home), 'Return');
      assert.deepEqual(await shell.exited, { code: 0, signal: null });
      assert.ok(alive(stranger.pid), 'the stranger survives the quit');
      assert.match(shell.stderr(), new RegExp(`not stopping process ${stranger.pid} named by .llama-server.pid`));
      assert.equal(fs.existsSync(path.join(home.dataDir, '.llama-server.pid')), false);
    } finally {
      stranger.kill('SIGKILL');
    }
  });

  it('restarts into a healthy server after a dead one left a helper holding its port', async () => {
    const port = await freePort();
    const run = await startShell({ TOVRIN_REFERENCE_CONTROL: '1', TOVRIN_REFERENCE_PORT: String(port) });
    const { wd, home } = run;
    await waitFor('the server', async () => (await fetch(`http://127.0.0.1:${port}/api/status`)).ok);
    // Right after the supervisor's look: the next is 10 s away, so no respawn of its
    // own ends the helper before the restart is asked for.
    await waitFor('the supervisor to see the server running', async () => (await invoke(wd, 'get_backend_status'))[1]?.state === 'healthy', {
      timeoutMs: 30000,
      everyMs: 100,
    });
    const first = readPid(path.join(home.dataDir, '.server.pid'));
    const { pid: keeper } = await control(home, 'POST', '/__control/port-keeper', {});
    await control(home, 'POST', '/__control/exit', { code: 1 });
    await waitFor('the server to end', () => !alive(first));
    const portTaken = () =>
      new Promise((resolve) => {
        const probe = net.createServer();
        probe.once('error', () => resolve(true));
        probe.listen(port, '127.0.0.1', () => probe.close(() => resolve(false)));
      });
    await waitFor('the helper to hold the port', async () => alive(keeper) && (await portTaken()));
    assert.deepEqual(await invoke(wd, 'restart_backend'), ['ok', null]);
    assert.ok(!alive(keeper), 'the dead server\'s helper was ended');
    const status = await waitFor('a healthy server', async () => {
      const r = await fetch(`http://127.0.0.1:${port}/api/status`).catch(() => null);
      return r?.ok && (await invoke(wd, 'get_backend_status'));
    });
    assert.equal(status[1].alive, true, JSON.stringify(status));
    await stopShell(run);
  });

  it('runs one instance when two starts race, and the second still hands over', async () => {
    for (let round = 1; round <= 10; round++) {
      const home = makeHome();
      homes.push(home);
      const a = launch(home);
      const b = launch(home);
      const first = await Promise.race([a.exited.then(() => a), b.exited.then(() => b)]);
      const survivor = first === a ? b : a;
      assert.deepEqual(await first.exited, { code: 0, signal: null }, `round ${round}: ${first.stderr()}`);
      await waitFor(`round ${round}: the window`, () => windowsNamed(TITLE, home).length === 1);
      await waitFor(`round ${round}: the server`, () => readPid(path.join(home.dataDir, '.port')) !== null);
      const shells = processesWithEnv('HOME', home.root).filter((p) => alive(p) && fs.readlinkSync(`/proc/${p}/exe`) === SHELL);
      assert.equal(shells.length, 1, `round ${round}: shells running`);
      assert.equal(windowsNamed(TITLE, home).length, 1, `round ${round}: windows`);
      // A later start finds the one that runs.
      const third = launch(home);
      assert.deepEqual(await third.exited, { code: 0, signal: null }, `round ${round}: ${third.stderr()}`);
      survivor.child.kill('SIGTERM');
      assert.deepEqual(await survivor.exited, { code: 0, signal: null });
      await waitFor(`round ${round}: nothing left`, () => leftOver(home).length === 0, { timeoutMs: 15000 });
    }
  });

  it('runs a start made while the running instance quits once that one has ended', async () => {
    const home = makeHome();
    homes.push(home);
    // A server that ignores SIGTERM keeps the quit busy for the grace period.
    const first = launch(home, { TOVRIN_REFERENCE_IGNORE_TERM: '1' });
    const [win] = await waitFor('the window', () => windowsNamed(TITLE, home).length === 1 && windowsNamed(TITLE, home));
    await waitFor('the server', () => readPid(path.join(home.dataDir, '.port')) !== null);
    closeWindow(win);
    pressKey(await quitConfirmation(home), 'Return');
    await waitFor('the quit to begin', () => windowsNamed('Quit Tovrin Sync AI?', home).length === 0);
    const later = launch(home);
    assert.deepEqual(await first.exited, { code: 0, signal: null }, first.stderr());
    const windows = await waitFor('a window of the later start', () => windowsNamed(TITLE, home).length === 1).catch(
      () => assert.fail(`no window: ${later.stderr()}`),
    );
    assert.ok(windows);
    later.child.kill('SIGTERM');
    assert.deepEqual(await later.exited, { code: 0, signal: null }, later.stderr());
  });

  it('keeps the window on the app and the bridge out of reach of other pages', async () => {
    const run = await startShell();
    const { wd } = run;
    const sink = http.createServer((req, res) => {
      res.setHeader('Content-Type', 'text/html');
      res.end('<p>a foreign page</p>');
    });
    await new Promise((r) => sink.listen(0, '127.0.0.1', r));
    const foreign = `http://127.0.0.1:${sink.address().port}/`;
    try {
      // The server's first start is over, so the port is the one it wrote.
      const port = await waitFor('the server', async () => {
        const p = readPid(path.join(run.home.dataDir, '.port'));
        return p && (await fetch(`http://127.0.0.1:${p}/api/status`).catch(() => null))?.ok && p;
      });
      // A navigation away from the app is refused: the page that was there stays.
      await waitFor('the page', async () => (await wd.run('return document.readyState')) === 'complete');
      await wd.run('window.__kept = true;');
      // The app's host in other letters is another origin to WebKit: refused too.
      for (const target of [foreign, 'tovrin://LOCALHOST/', 'tovrin://LocalHost/settings']) {
        await wd.run('location.href = arguments[0];', [target]);
        // The driver's next command waits for a load that started to be over.
        assert.match(await wd.run('return location.href'), /^tovrin:\/\/localhost\//, target);
        assert.equal(await wd.run('return window.__kept === true'), true, `the page was not replaced: ${target}`);
        assert.deepEqual(await invoke(wd, 'get_backend_port'), ['ok', port], target);
      }

      // A cross-origin frame in the app page gets no bridge and cannot call a command.
      const fromFrame = await wd.runAsync(
        `const done = arguments[arguments.length - 1];
         window.addEventListener('message', (e) => done(e.data), { once: true });
         const f = document.createElement('iframe');
         f.sandbox = 'allow-scripts';
         f.srcdoc = "<script>" +
           "const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tovrin;" +
           "const bridge = typeof window.__TOVRIN__;" +
           "if (!h) parent.postMessage({ bridge, answer: 'no channel' }, '*');" +
           "else h.postMessage(JSON.stringify({ secret: 'guess', call: { name: 'get_api_token', args: {} } }))" +
           ".then(a => parent.postMessage({ bridge, answer: a }, '*'), e => parent.postMessage({ bridge, answer: String(e) }, '*'));" +
           "<" + "/script>";
         document.body.appendChild(f);`,
      );
      assert.equal(fromFrame.bridge, 'undefined');
      assert.ok(!String(fromFrame.answer).includes('"ok":true'), JSON.stringify(fromFrame));

      // Page script that replaces what a call could pass through sees no secret.
      const seen = await wd.runAsync(
        `const done = arguments[arguments.length - 1];
         const seen = [];
         const stringify = JSON.stringify;
         JSON.stringify = function (v, ...rest) { const t = stringify(v, ...rest); seen.push(t); return t; };
         Object.prototype.toJSON = function () { seen.push(Object.keys(this).join(',') + ' ' + Object.values(this).filter(v => typeof v === 'string').join(',')); return this; };
         window.__TOVRIN__.invoke('get_backend_port').then(() => {
           delete Object.prototype.toJSON;
           JSON.stringify = stringify;
           done(seen);
         }, (e) => done(['err', String(e)]));`,
      );
      assert.ok(!seen.some((t) => /secret|[0-9a-f]{32}/.test(t)), JSON.stringify(seen));

      // Page script that sends the window to a blank page gets the app back.
      await wd.run("location.href = 'about:blank'");
      await waitFor('the app again', async () =>
        /^tovrin:\/\/localhost\//.test(await wd.run('return location.href')) && (await wd.run('return !!window.__TOVRIN__')),
      );
      assert.equal((await invoke(wd, 'get_backend_port'))[0], 'ok');

      // Dropped links and files never navigate the window; files reach the page.
      await waitFor('the page', async () => (await wd.run('return document.readyState')) === 'complete');
      await wd.run('window.__kept = true; window.__drags = 0; document.addEventListener("dragenter", () => window.__drags++, true);');
      const [win] = windowsNamed(TITLE, run.home);
      const dropOn = (uri) => dropOnWindow(win, `${uri}\r\n`);
      for (const uri of [foreign, 'https://example.org/', 'file:///etc/hostname']) {
        const drags = await wd.run('return window.__drags');
        dropOn(uri);
        // A file dropped next reaches the page only after the first drop has been dealt with.
        dropOn('file:///etc/hostname');
        await waitFor(`the file dropped after ${uri}`, async () =>
          (await wd.run(`return window.__kept !== true || window.__drags > ${drags}`)),
        );
        assert.match(await wd.run('return location.href'), /^tovrin:\/\/localhost\//, uri);
        assert.equal(await wd.run('return window.__kept === true'), true, `the page stayed after dropping ${uri}`);
      }
      assert.ok((await wd.run('return window.__drags')) > 0, 'the drags reached the page');

      // A reload gets a bridge of its own that works.
      await wd.run('location.reload()');
      await waitFor('the reloaded page', async () => (await wd.run('return document.readyState')) === 'complete' && (await wd.run('return !!window.__TOVRIN__')));
      assert.equal((await invoke(wd, 'get_backend_port'))[0], 'ok');
    } finally {
      sink.close();
      await stopShell(run);
    }
  });
});
