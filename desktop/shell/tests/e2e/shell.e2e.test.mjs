// The real shell in a real window: title and size, the embedded page, the
// command channel, the single instance, WebGL for the street map and the
// configured background.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import {
  SHELL,
  WebDriver,
  leftOver,
  makeHome,
  pixel,
  processesWithEnv,
  screenshotWindow,
  shellEnv,
  sidecarCopied,
  waitFor,
  windowGeometry,
  windowsNamed,
} from './harness.mjs';

const DIST = path.resolve(import.meta.dirname, '../../../../frontend/desktop/dist');
const OUT = process.env.TOVRIN_E2E_OUT || path.resolve('e2e-output');

async function startShell(home) {
  const env = shellEnv(home, { TOVRIN_AUTOMATION: '1' });
  const wd = await WebDriver.start(env);
  await wd.newSession(SHELL);
  await waitFor('the page', async () => (await wd.run('return document.readyState')) === 'complete');
  await sidecarCopied(home.dataDir);
  return wd;
}

// The desktop's default application for web links, videos and pictures in this
// home: it writes what it was given, one argument a line, to opened.txt.
function recordDefaultHandler(home) {
  const record = path.join(home.root, 'opened.txt');
  const apps = path.join(home.env.XDG_DATA_HOME, 'applications');
  fs.mkdirSync(apps, { recursive: true });
  const script = path.join(home.root, 'record-open.sh');
  fs.writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$@" >> '${record}'\n`, { mode: 0o755 });
  const types = ['x-scheme-handler/http', 'x-scheme-handler/https', 'video/mp4', 'video/quicktime', 'image/png', 'image/jpeg'];
  fs.writeFileSync(
    path.join(apps, 'tovrin-test-open.desktop'),
    `[Desktop Entry]\nType=Application\nName=Test Opener\nExec=${script} %u\nMimeType=${types.join(';')};\n`,
  );
  fs.writeFileSync(
    path.join(home.env.XDG_CONFIG_HOME, 'mimeapps.list'),
    `[Default Applications]\n${types.map((t) => `${t}=tovrin-test-open.desktop`).join('\n')}\n`,
  );
  return record;
}

const openedIn = (home) => {
  try {
    return fs.readFileSync(path.join(home.root, 'opened.txt'), 'utf8').split('\n').filter(Boolean);
  } catch {
    return [];
  }
};

describe('the shell window', { timeout: 120000 }, () => {
  let home;
  let wd;

  before(async () => {
    assert.ok(SHELL && fs.existsSync(SHELL), 'TOVRIN_SHELL_BIN names the built shell');
    home = makeHome();
    fs.writeFileSync(path.join(home.dataDir, 'config.json'), JSON.stringify({ colorMode: 'dark' }));
    recordDefaultHandler(home);
    wd = await startShell(home);
  });

  after(async () => {
    await wd?.stop();
    await waitFor('the shell and its children to end', () => leftOver(home).length === 0, {
      timeoutMs: 15000,
    }).catch(() => {
      for (const pid of processesWithEnv('HOME', home.root)) process.kill(pid, 'SIGKILL');
    });
  });

  it('opens window main with its title and size', async () => {
    const ids = await waitFor('the window', () => windowsNamed('Tovrin Sync AI', home).length === 1 && windowsNamed('Tovrin Sync AI', home));
    const g = windowGeometry(ids[0]);
    assert.equal(g.width, 1280);
    assert.equal(g.height, 800);
  });

  it('serves the page from the embedded table under the app origin', async () => {
    const href = await wd.run('return location.href');
    assert.match(href, /^tovrin:\/\/localhost\//);
    const served = await wd.runAsync(
      'const done = arguments[arguments.length - 1]; fetch("/index.html").then(r => r.text()).then(done, e => done("ERR " + e));',
    );
    assert.equal(served, fs.readFileSync(path.join(DIST, 'index.html'), 'utf8'));
    // A route of the interface answers the page too.
    const route = await wd.runAsync(
      'const done = arguments[arguments.length - 1]; fetch("/settings?tab=storage").then(r => done([r.headers.get("content-type"), r.status, r.headers.get("access-control-allow-origin")]), e => done(String(e)));',
    );
    assert.deepEqual(route, ['text/html', 200, 'tovrin://localhost']);
    assert.equal(await wd.run('return window.isSecureContext'), true);
  });

  it('round-trips a command from the page', async () => {
    // The startup gate asked the shell for the port and passed: the frame is up.
    await waitFor('the gate to pass', async () => wd.run('return !!document.querySelector("[data-testid=app-shell]")'), {
      timeoutMs: 40000,
    });
    const port = await wd.runAsync(
      'const done = arguments[arguments.length - 1]; window.__TOVRIN__.invoke("get_backend_port").then(done, e => done("ERR " + e));',
    );
    assert.equal(port, Number(fs.readFileSync(path.join(home.dataDir, '.port'), 'utf8').trim()));
    // Two frames later the text is on screen, not only in the tree.
    await wd.runAsync('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 200)));');
    const [id] = windowsNamed('Tovrin Sync AI', home);
    console.log(`screenshot: ${screenshotWindow(id, path.join(OUT, 'shell-page.png'))}`);
    const answer = await wd.runAsync(
      'const done = arguments[arguments.length - 1]; window.__TOVRIN__.invoke("open_url", {url: "file:///etc/passwd"}).then(v => done(["ok", v]), e => done(["err", e]));',
    );
    assert.deepEqual(answer, ['err', 'Only http/https URLs are supported']);
    const missing = await wd.runAsync(
      'const done = arguments[arguments.length - 1]; window.__TOVRIN__.invoke("Open_url", {}).then(v => done(["ok", v]), e => done(["err", e]));',
    );
    assert.deepEqual(missing, ['err', 'Command Open_url not found']);
  });

  it('gives the system player the file itself, and no URL that carries the session token leaves the app', async () => {
    const token = fs.readFileSync(path.join(home.dataDir, '.session_token'), 'utf8').trim();
    const port = fs.readFileSync(path.join(home.dataDir, '.port'), 'utf8').trim();
    const call = (name, args) =>
      wd.runAsync('const done = arguments[arguments.length - 1]; window.__TOVRIN__.invoke(arguments[0], arguments[1]).then(v => done(["ok", v]), e => done(["err", String(e)]));', [name, args]);
    const encoded = [...token].map((c) => `%${c.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0')}`).join('');
    for (const url of [
      `http://127.0.0.1:${port}/api/media/1?token=${encodeURIComponent(token)}`,
      `https://example.com/#${token.toUpperCase()}`,
      `https://u:${encoded}@example.com/`,
    ]) {
      assert.deepEqual(await call('open_url', { url }), ['err', "Refused to open a URL that carries this app's session token"], url);
    }
    const list = await (await fetch(`http://127.0.0.1:${port}/api/files?limit=500`, { headers: { 'X-Tovrin-Token': token } })).json();
    // The video when the sample library could be made with one (ffmpeg), else a picture.
    const file = list.files.find((f) => f.mimeType === 'video/mp4') ?? list.files.find((f) => /^image\/(png|jpeg)$/.test(f.mimeType));
    const kind = file.mimeType.startsWith('video/') ? 'edit-video' : 'edit-image';
    assert.deepEqual(await call('open_media_file', { fileId: file.id, kind }), ['ok', null]);
    const opened = await waitFor('the default player to be started', () => openedIn(home).length > 0 && openedIn(home));
    assert.equal(opened.length, 1, 'only the file reached the desktop');
    // The desktop hands a program that takes %u a file: link as the file's path.
    const given = opened[0].startsWith('file://') ? decodeURIComponent(new URL(opened[0]).pathname) : opened[0];
    assert.match(given, /^\/.+\.(mp4|png|jpe?g)$/i);
    assert.equal(path.basename(given), file.filename);
    assert.ok(fs.statSync(given).isFile());
    assert.ok(!opened[0].includes(token));
  });

  it('hands a link the user follows to the browser, and never one that carries the session token', async () => {
    const token = fs.readFileSync(path.join(home.dataDir, '.session_token'), 'utf8').trim();
    fs.rmSync(path.join(home.root, 'opened.txt'), { force: true });
    // Links as a page could show them: one spelled as a browser turns it back
    // into the token, for the window itself and for a new one.
    const links = [
      { id: 'e2e-link-token', href: `https://example.com/?t=${token.slice(0, 6)}\t${token.slice(6)}` },
      { id: 'e2e-link-token-new', href: `https://${token.toUpperCase()}.example.com/`, target: '_blank' },
      { id: 'e2e-link-plain', href: 'https://example.com/followed' },
    ];
    await wd.run(
      `for (const [i, l] of arguments[0].entries()) {
        const a = document.createElement('a');
        Object.assign(a, { id: l.id, href: l.href, textContent: l.id });
        if (l.target) a.target = l.target;
        a.style.cssText = 'position:fixed;left:10px;top:' + (10 + 40 * i) + 'px;z-index:2147483647;background:#fff';
        document.body.appendChild(a);
      }`,
      [links],
    );
    for (const l of links) await wd.click(`#${l.id}`);
    // The links are followed in order: the plain one arrives last.
    const opened = await waitFor('the followed link to reach the browser', () => openedIn(home).some((u) => u.includes('/followed')) && openedIn(home));
    assert.deepEqual(opened, ['https://example.com/followed']);
    assert.match(await wd.run('return location.href'), /^tovrin:\/\/localhost\//, 'the window stays on the app');
  });

  it('refuses host operations the capability does not grant', async () => {
    const r = await wd.runAsync(
      'const done = arguments[arguments.length - 1]; window.__TOVRIN__.invoke("host:window:set_title", {title: "x"}).then(v => done(["ok", v]), e => done(["err", String(e)]));',
    );
    assert.equal(r[0], 'err');
    const granted = await wd.runAsync(
      'const done = arguments[arguments.length - 1]; window.__TOVRIN__.invoke("host:path:basename", {path: "/a/b.txt"}).then(v => done(["ok", v]), e => done(["err", String(e)]));',
    );
    assert.deepEqual(granted, ['ok', 'b.txt']);
  });

  it('keeps one window when started a second time', async () => {
    // spawnSync returns once the second start has ended: its hand-over was acknowledged.
    const second = spawnSync(SHELL, [], { env: shellEnv(home), timeout: 20000 });
    assert.equal(second.status, 0, `second start: ${second.stderr}`);
    assert.equal(windowsNamed('Tovrin Sync AI', home).length, 1);
    // A window the first instance made for the hand-over would be mapped by the time
    // its main loop has answered the page again.
    assert.equal(await wd.run('return 1 + 1;'), 2);
    assert.equal(windowsNamed('Tovrin Sync AI', home).length, 1);
  });

  it('shows the street map library drawing through WebGL in the window', async () => {
    // The live map needs a WebGL context however the web view paints; an offline
    // style of one colour shows that its drawing reaches the screen.
    const assets = fs.readdirSync(path.join(DIST, 'assets'));
    const lib = assets.find((f) => /^maplibre-gl-(?!worker).*\.js$/.test(f));
    const worker = assets.find((f) => /^maplibre-gl-worker-.*\.mjs$/.test(f));
    assert.ok(lib && worker, 'the map library is in the build');
    const result = await wd.runAsync(
      `const done = arguments[arguments.length - 1];
      (async () => {
        const m = await import('/assets/${lib}');
        m.setWorkerUrl('/assets/${worker}');
        const box = document.createElement('div');
        box.id = 'gl-probe';
        box.style.cssText = 'position:fixed;left:0;top:0;width:320px;height:240px;z-index:2147483647';
        document.body.appendChild(box);
        const map = new m.Map({ container: box, center: [0, 0], zoom: 1, attributionControl: false,
          style: { version: 8, sources: {}, layers: [{ id: 'bg', type: 'background', paint: { 'background-color': '#12ab34' } }] } });
        map.on('error', (e) => done('error ' + (e.error && e.error.message)));
        map.once('idle', () => done('drawn'));
      })().catch((e) => done('threw ' + e.message));`,
    );
    assert.equal(result, 'drawn');
    await wd.runAsync('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 200)));');
    const [id] = windowsNamed('Tovrin Sync AI', home);
    const file = screenshotWindow(id, path.join(OUT, 'shell-webgl.png'));
    console.log(`screenshot: ${file}`);
    assert.equal(pixel(file, 160, 120), '#12AB34');
    await wd.run('document.getElementById("gl-probe").remove();');
  });

  it('paints the dark background that config.json asks for', async () => {
    // Let the window's own background show through the page.
    await wd.run(
      'document.documentElement.style.background = "transparent"; document.body.style.background = "transparent"; document.getElementById("root").style.display = "none";',
    );
    await new Promise((r) => setTimeout(r, 300));
    const [id] = windowsNamed('Tovrin Sync AI', home);
    const file = screenshotWindow(id, path.join(OUT, 'shell-window.png'));
    console.log(`screenshot: ${file}`);
    assert.equal(pixel(file, 640, 400), '#0F0F0F');
  });
});
