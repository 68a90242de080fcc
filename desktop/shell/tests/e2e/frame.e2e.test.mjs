// The interface's frame in the real shell with the reference server: the startup
// gate, the health banner across a server crash and respawn, the error screen for
// a held port and for another instance, and the quit overlay.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, describe, it } from 'node:test';

import {
  alive,
  closeWindow,
  control,
  freePort,
  invoke,
  pressKey,
  readPid,
  screenshotWindow,
  startShell,
  stopAllShells,
  stopShell,
  waitFor,
  windowsNamed,
  xdotool,
} from './harness.mjs';

const TITLE = 'Tovrin Sync AI';
const OUT = process.env.TOVRIN_E2E_OUT || path.resolve('e2e-output');
after(stopAllShells);

// The frame tests steer the reference server through its control endpoints.
const startWithControls = (env = {}) => startShell({ TOVRIN_REFERENCE_CONTROL: '1', ...env });

const testId = (wd, id) => wd.run(`const e = document.querySelector('[data-testid="${id}"]'); return e ? e.textContent : null;`);

async function screenshot(name, home) {
  await new Promise((r) => setTimeout(r, 300));
  const [id] = windowsNamed(TITLE, home);
  console.log(`screenshot: ${screenshotWindow(id, path.join(OUT, name))}`);
}

/** A free port of the range the error screen names, or null. */
async function freeRangePort() {
  for (let port = 7826; port <= 7836; port++) {
    const free = await new Promise((resolve) => {
      const s = http.createServer();
      s.once('error', () => resolve(false));
      s.listen(port, '127.0.0.1', () => s.close(() => resolve(true)));
    });
    if (free) return port;
  }
  return null;
}

describe('the frame in the shell', { timeout: 300000 }, () => {
  it('passes the gate, shows Activity in the frame, and the banner across a crash and respawn', async () => {
    // A fixed port: the page keeps the port it found, and the respawned server must be there again.
    const shell = await startWithControls({ TOVRIN_REFERENCE_PORT: String(await freePort()) });
    const { wd, home } = shell;
    await waitFor('the frame', () => wd.run('return !!document.querySelector("[data-testid=app-shell]")'), { timeoutMs: 40000 });
    assert.equal(await wd.run('return location.pathname'), '/');
    assert.equal(await wd.run('return document.querySelector("[data-testid=nav-activity]").getAttribute("aria-current")'), 'page');
    assert.ok(await wd.run('return !!document.querySelector("[data-testid=page-area] h1")'));
    await waitFor('the server version in the strip', async () => (await testId(wd, 'health-version'))?.includes('reference'));
    await screenshot('frame-activity.png', home);

    // The next start fails at once, so the outage outlasts the banner's quiet time.
    await control(home, 'POST', '/__control/fail-next-starts', { count: 1 });
    const pid = readPid(path.join(home.dataDir, '.server.pid'));
    process.kill(pid, 'SIGKILL');
    await waitFor('the health banner', () => testId(wd, 'backend-health-banner'), { timeoutMs: 60000, everyMs: 250 });
    console.log(`banner: ${await testId(wd, 'backend-health-banner')}`);
    await screenshot('frame-health-banner.png', home);
    await waitFor('the banner to clear after the respawn', async () => (await testId(wd, 'backend-health-banner')) === null, {
      timeoutMs: 90000,
      everyMs: 250,
    });
    const respawned = readPid(path.join(home.dataDir, '.server.pid'));
    assert.notEqual(respawned, pid);
    assert.ok(alive(respawned));
    await stopShell(shell);
  });

  it('a page that throws on a malformed answer leaves the sidebar working', async () => {
    const shell = await startWithControls();
    const { wd, home } = shell;
    await waitFor('the frame', () => wd.run('return !!document.querySelector("[data-testid=app-shell]")'), { timeoutMs: 40000 });
    // A place whose dates lie beyond what a date can hold: the places page cannot render it.
    const place = { id: 1, displayName: 'Nowhere', fileCount: 1, earliestTakenAt: 1e20, latestTakenAt: 1e20 };
    await control(home, 'POST', '/__control/rules', { path: '/api/map/places', action: 'status', status: 200, body: JSON.stringify({ places: [place] }) });
    await control(home, 'POST', '/__control/rules', { path: '/api/map/summary', action: 'status', status: 200, body: JSON.stringify({ geotaggedCount: 1 }) });
    await wd.run('document.querySelector("[data-testid=nav-map]").click()');
    await waitFor('the page error', () => testId(wd, 'page-error'), { timeoutMs: 20000 });
    assert.equal(await wd.run('return location.pathname'), '/map');
    assert.ok(await wd.run('return !!document.querySelector("[data-testid=nav-activity]") && !!document.querySelector("footer")'));
    await screenshot('frame-page-error.png', home);

    // The server heard of it.
    const reports = await waitFor('the error report', async () => {
      const { reports: r } = await control(home, 'GET', '/__control/client-errors');
      return r.length > 0 ? r : null;
    });
    assert.equal(reports[0].source, 'window.onerror');
    assert.equal(reports[0].url.replace(/^[a-z]+:\/\/[^/]*/, ''), '/map');

    // The sidebar still leads to a working page.
    await wd.run('document.querySelector("[data-testid=nav-activity]").click()');
    await waitFor('the Activity page', () => wd.run('return !document.querySelector("[data-testid=page-error]") && !!document.querySelector("[data-testid=page-area] h1")'));
    assert.equal(await wd.run('return location.pathname'), '/activity');
    await stopShell(shell);
  });

  it('a held port ends on the error screen with its port box, and Check Again recovers once it is free', async () => {
    const port = await freeRangePort();
    assert.ok(port, 'a free port in 7826-7836');
    // Another program answers on the port: not ours, whatever it says.
    const holder = http.createServer((_req, res) => res.writeHead(404).end('not here'));
    await new Promise((r) => holder.listen(port, '127.0.0.1', r));
    let shell;
    try {
      shell = await startWithControls({ TOVRIN_REFERENCE_PORT: String(port), TOVRIN_REFERENCE_OCCUPANT: `holder-test:${process.pid}` });
      const { wd } = shell;
      // Every reading of the shell's status, once it has named the holder, names it again,
      // also while a respawned server starts (about 11 s and 31 s in) and fails the same way.
      const readings = [];
      await waitFor(
        'the error screen',
        async () => {
          const [kind, status] = await invoke(wd, 'get_backend_status');
          if (kind === 'ok') readings.push({ ...status, at: Date.now() });
          return testId(wd, 'backend-error-screen');
        },
        { timeoutMs: 60000, everyMs: 250 },
      );
      const first = readings.findIndex((s) => s.cause === 'port_owned_by_other');
      assert.ok(first >= 0, 'the status named the held port');
      const named = readings.slice(first);
      const span = named.at(-1).at - named[0].at;
      assert.ok(span > 20000, `the readings cover the first respawn: ${span} ms`);
      for (const s of named) {
        assert.deepEqual(
          { state: s.state, cause: s.cause, port: s.port, occupant: s.occupant },
          { state: 'down', cause: 'port_owned_by_other', port, occupant: { name: 'holder-test', pid: process.pid } },
          JSON.stringify(s),
        );
      }
      assert.equal(await testId(wd, 'backend-error-heading'), 'Backend failed to start');
      const reason = await testId(wd, 'backend-error-reason');
      assert.match(reason, new RegExp(`^Port ${port} is occupied by holder-test \\(PID ${process.pid}\\)\\. Quit that program, then restart Tovrin Sync AI\\.`));
      assert.match(await testId(wd, 'port-box'), new RegExp(`Port ${port} is already in use`));
      assert.equal(await testId(wd, 'backend-retry'), 'Check Again');
      await screenshot('frame-error-port.png', shell.home);

      await new Promise((r) => holder.close(r));
      await wd.run('document.querySelector("[data-testid=backend-retry]").click()');
      await waitFor('the frame after Check Again', () => wd.run('return !!document.querySelector("[data-testid=app-shell]")'), {
        timeoutMs: 60000,
      });
      assert.equal(fs.readFileSync(path.join(shell.home.dataDir, '.port'), 'utf8').trim(), String(port));
    } finally {
      holder.close();
      if (shell) await stopShell(shell);
    }
  });

  it('another instance behind the port stops the gate at once', async () => {
    const shell = await startWithControls({ TOVRIN_REFERENCE_INSTANCE_ID: 'someone-else' });
    const { wd, home } = shell;
    await waitFor('the error screen', () => testId(wd, 'backend-error-screen'), { timeoutMs: 40000, everyMs: 100 });
    const port = fs.readFileSync(path.join(home.dataDir, '.port'), 'utf8').trim();
    const serverPid = readPid(path.join(home.dataDir, '.server.pid'));
    assert.equal(await testId(wd, 'backend-error-heading'), 'Backend failed to start');
    assert.equal(
      await testId(wd, 'backend-error-reason'),
      `Another copy of the Tovrin sync server is running (PID ${serverPid}) on port ${port}. Quit the other copy, then restart Tovrin Sync AI.`,
    );
    await screenshot('frame-error-foreign.png', home);
    await stopShell(shell);
  });

  it('closing the window and confirming shows the quit overlay before the window goes', async () => {
    // A grandchild and a llama-server to stop make the shell's way out longer, as in real use.
    const shell = await startWithControls({ TOVRIN_REFERENCE_GRANDCHILD: '1', TOVRIN_REFERENCE_LLAMA: '1' });
    const { wd } = shell;
    await waitFor('the frame', () => wd.run('return !!document.querySelector("[data-testid=app-shell]")'), { timeoutMs: 40000 });
    const [win] = windowsNamed(TITLE, shell.home);
    const seen = [];
    const shots = [];
    const sink = http.createServer(async (req, res) => {
      seen.push({ url: req.url });
      res.end();
      if (!req.url.startsWith('/overlay')) return;
      // Pictures of the window until it goes; the last one is the closest to its end. Without a
      // window manager the web view paints little unless its window has the input focus.
      xdotool(['windowfocus', win]);
      for (let i = 0; i < 5; i++) {
        const file = path.join(OUT, `frame-quit-overlay-${i}.png`);
        // A grab of a window that goes away meanwhile can hang: bounded.
        const grab = spawnSync('import', ['-window', win, file], { timeout: 2000, killSignal: 'SIGKILL' });
        if (grab.status !== 0) break; // the window is gone
        shots.push(file);
        await new Promise((r) => setTimeout(r, 100));
      }
    });
    await new Promise((r) => sink.listen(0, '127.0.0.1', r));
    try {
      await wd.run(
        `const report = () => fetch('http://127.0.0.1:${sink.address().port}/overlay?text=' + encodeURIComponent(document.querySelector('[data-testid=quit-overlay]').textContent), { mode: 'no-cors' });
         new MutationObserver((_, obs) => {
           if (document.querySelector('[data-testid=quit-overlay]')) {
             obs.disconnect();
             report();
           }
         }).observe(document.body, { childList: true, subtree: true });
         window.__TOVRIN__.listen('app:quitting', () => fetch('http://127.0.0.1:${sink.address().port}/quitting', { mode: 'no-cors' }));`,
      );
      closeWindow(win);
      pressKey(await waitFor('the quit confirmation', () => windowsNamed('Quit Tovrin Sync AI?', shell.home)[0]), 'Return');
      await waitFor('the overlay report', () => seen.some((x) => x.url.startsWith('/overlay')), { timeoutMs: 15000 }).catch((e) => {
        throw new Error(`${e.message}; the page reported ${JSON.stringify(seen)}`);
      });
      seen.splice(0, seen.findIndex((x) => x.url.startsWith('/overlay')));
      assert.equal(
        new URL(seen[0].url, 'http://x').searchParams.get('text'),
        "Shutting down safely…Saving your library — this can take up to 15 seconds. Please don't force quit.",
      );
      // The report comes from the page itself, so the window was still open when the overlay showed.
      await waitFor('the window to go', () => windowsNamed(TITLE, shell.home).length === 0, { timeoutMs: 30000 });
      if (shots.length > 0) {
        const last = path.join(OUT, 'frame-quit-overlay.png');
        fs.copyFileSync(shots.at(-1), last);
        for (const f of shots) fs.rmSync(f, { force: true });
        console.log(`screenshot: ${last} (the last of ${shots.length} taken while the window closed)`);
      }
    } finally {
      sink.close();
      if (windowsNamed(TITLE, shell.home).length > 0) await stopShell(shell);
    }
  });
});
