// Drives the real shell under the X display of the test: a private home for
// each run, WebKitGTK's WebDriver for looking into the page, xdotool and
// ImageMagick for what only the window manager and the screen can show.
import { spawn, spawnSync } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

export const SHELL = process.env.TOVRIN_SHELL_BIN;
export const IDENTIFIER = 'com.marwend.tovrinsyncai';

export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
    srv.on('error', reject);
  });
}

// A wait that runs out says what the running shells showed (see describeShells);
// `quiet` is for waits whose running out is an expected answer.
export async function waitFor(what, fn, { timeoutMs = 20000, everyMs = 100, quiet = false } = {}) {
  const until = Date.now() + timeoutMs;
  let last;
  while (Date.now() < until) {
    try {
      const v = await fn();
      if (v) return v;
    } catch (e) {
      last = e;
    }
    await new Promise((r) => setTimeout(r, everyMs));
  }
  const shown = quiet ? '' : await describeShells();
  throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ''}${shown}`);
}

// Settles with `work`, or with `fallback` after `ms`: a hung page must not hold the report.
function within(ms, work, fallback) {
  let timer;
  return Promise.race([
    Promise.resolve(work).catch((e) => `(${e.message})`),
    new Promise((r) => (timer = setTimeout(() => r(fallback), ms))),
  ]).finally(() => clearTimeout(timer));
}

// For a wait that ran out: each running shell's standard error (through its
// driver), its window, the page's title, address and text, and a screenshot
// under TOVRIN_E2E_OUT when that is set.
async function describeShells() {
  const parts = [];
  for (const run of running) {
    const wins = windowsNamed('Tovrin Sync AI', run.home);
    let shot = 'no screenshot';
    if (wins[0] && process.env.TOVRIN_E2E_OUT) {
      const file = path.join(process.env.TOVRIN_E2E_OUT, `timeout-${path.basename(run.home.root)}-${Date.now()}.png`);
      try {
        shot = `screenshot ${screenshotWindow(wins[0], file)}`;
      } catch (e) {
        shot = `no screenshot (${e.message})`;
      }
    }
    const page = await within(
      5000,
      run.wd.session ? run.wd.run('return [document.title, location.href, document.body ? document.body.innerText.slice(0, 2000) : ""]') : null,
      null,
    );
    const [title, url, text] = Array.isArray(page) ? page : ['?', '?', typeof page === 'string' ? page : 'the page did not answer'];
    parts.push(
      `\n--- shell in ${run.home.root}: ${wins.length} window(s) named Tovrin Sync AI; ${shot}` +
        `\n--- page "${title}" at ${url}:\n${text}` +
        `\n--- its standard error (last 4000 characters):\n${run.wd.log().slice(-4000)}`,
    );
  }
  return parts.join('');
}

const homes = [];
// Private homes go when the test process ends; set TOVRIN_E2E_KEEP=1 to look at them.
// Whatever a run left behind (a shell ended hard by the driver leaves its server
// behind) is ended too.
process.on('exit', () => {
  for (const root of homes) {
    for (const pid of processesWithEnv('HOME', root)) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // already gone
      }
    }
    if (!process.env.TOVRIN_E2E_KEEP) fs.rmSync(root, { recursive: true, force: true });
  }
});

// A private home with XDG folders, so runs never share state or the instance socket.
export function makeHome() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tovrin-e2e-'));
  homes.push(root);
  const env = {
    HOME: root,
    XDG_DATA_HOME: path.join(root, 'data'),
    XDG_CONFIG_HOME: path.join(root, 'config'),
    XDG_CACHE_HOME: path.join(root, 'cache'),
    XDG_RUNTIME_DIR: path.join(root, 'run'),
  };
  for (const d of Object.values(env).slice(1)) fs.mkdirSync(d, { recursive: true, mode: 0o700 });
  const dataDir = path.join(env.XDG_DATA_HOME, IDENTIFIER);
  fs.mkdirSync(dataDir, { recursive: true });
  return { root, env, dataDir };
}

export function shellEnv(home, extra = {}) {
  const keep = ['PATH', 'DISPLAY', 'LANG', 'LC_ALL', 'XAUTHORITY', 'ASAN_OPTIONS', 'UBSAN_OPTIONS'];
  const base = {};
  for (const k of keep) if (process.env[k] !== undefined) base[k] = process.env[k];
  return {
    ...base,
    ...home.env,
    NO_AT_BRIDGE: '1',
    TOVRIN_REFERENCE_PORT: '0',
    ...extra,
  };
}

const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';

// A command through the page's bridge: ['ok', value] or ['err', its text].
/** The page's record of a chosen editor that is a program of the test's own. */
export const editorFor = (program) => ({
  id: `app:${program}`,
  name: path.basename(program),
  target: program,
  isVimbrel: false,
  isSystemDefault: false,
});

export const invoke = (wd, name, args = {}) =>
  wd.runAsync(
    `const done = arguments[arguments.length - 1];
     window.__TOVRIN__.invoke(arguments[0], arguments[1]).then(v => done(['ok', v]), e => done(['err', String(e)]));`,
    [name, args],
  );

export class WebDriver {
  static async start(env) {
    const port = await freePort();
    const proc = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let log = '';
    proc.stdout.on('data', (d) => (log += d));
    proc.stderr.on('data', (d) => (log += d));
    const wd = new WebDriver(port, proc, () => log);
    await waitFor('WebKitWebDriver', async () => (await fetch(`${wd.base}/status`)).ok);
    return wd;
  }

  constructor(port, proc, log) {
    this.base = `http://127.0.0.1:${port}`;
    this.proc = proc;
    this.log = log;
    this.session = null;
  }

  async cmd(method, url, body) {
    const res = await fetch(`${this.base}${url}`, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await res.json();
    if (!res.ok) throw new Error(`${method} ${url}: ${JSON.stringify(json.value)}`);
    return json.value;
  }

  async newSession(binary) {
    const v = await this.cmd('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: [] } } },
    });
    this.session = v.sessionId;
    return v;
  }

  run(script, args = []) {
    return this.cmd('POST', `/session/${this.session}/execute/sync`, { script, args });
  }

  runAsync(script, args = []) {
    return this.cmd('POST', `/session/${this.session}/execute/async`, { script, args });
  }

  url() {
    return this.cmd('GET', `/session/${this.session}/url`);
  }

  // Elements as a user meets them: by CSS, or by XPath when the selector starts
  // with '/' or '('; waits for the element to be there.
  async find(selector, { timeoutMs = 10000 } = {}) {
    const using = /^[/(]/.test(selector) ? 'xpath' : 'css selector';
    const found = await waitFor(`the element ${selector}`, () => this.cmd('POST', `/session/${this.session}/element`, { using, value: selector }), {
      timeoutMs,
    });
    return Object.values(found)[0];
  }

  // Clicks, keys and double clicks go through WebKit's own input path, as a user's do.
  async click(selector) {
    await this.cmd('POST', `/session/${this.session}/element/${await this.find(selector)}/click`, {});
  }

  async type(selector, text) {
    await this.cmd('POST', `/session/${this.session}/element/${await this.find(selector)}/value`, { text });
  }

  // Presses of a mouse button on the element: two for a double click, button 2 for a right click.
  async clickWith(selector, { button = 0, count = 1 } = {}) {
    const element = { [ELEMENT_KEY]: await this.find(selector) };
    // Unlike a click, a pointer action does not bring its target into view.
    await this.run('arguments[0].scrollIntoView({ block: "center" });', [element]);
    const press = [
      { type: 'pointerDown', button },
      { type: 'pointerUp', button },
    ];
    await this.cmd('POST', `/session/${this.session}/actions`, {
      actions: [
        {
          type: 'pointer',
          id: 'mouse',
          parameters: { pointerType: 'mouse' },
          actions: [{ type: 'pointerMove', origin: element, x: 0, y: 0 }, ...Array(count).fill(press).flat()],
        },
      ],
    });
    await this.cmd('DELETE', `/session/${this.session}/actions`);
  }

  doubleClick(selector) {
    return this.clickWith(selector, { count: 2 });
  }

  rightClick(selector) {
    return this.clickWith(selector, { button: 2 });
  }

  // A key pressed where the focus is, e.g. '\uE00C' for Escape.
  async press(key) {
    await this.cmd('POST', `/session/${this.session}/actions`, {
      actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: key }, { type: 'keyUp', value: key }] }],
    });
    await this.cmd('DELETE', `/session/${this.session}/actions`);
  }

  text(selector) {
    return this.run('const e = document.querySelector(arguments[0]); return e ? e.textContent : null;', [selector]);
  }

  async stop() {
    if (this.session) {
      try {
        await this.cmd('DELETE', `/session/${this.session}`);
      } catch {
        // the browser may already be gone
      }
    }
    this.proc.kill('SIGTERM');
  }
}

/** A request to the reference server that the shell started in `home`, with its token and a fresh nonce. */
export async function control(home, method, route, body) {
  const port = fs.readFileSync(path.join(home.dataDir, '.port'), 'utf8').trim();
  const token = fs.readFileSync(path.join(home.dataDir, '.session_token'), 'utf8').trim();
  const res = await fetch(`http://127.0.0.1:${port}${route}`, {
    method,
    headers: { 'Content-Type': 'application/json', 'X-Tovrin-Token': token, 'X-Tovrin-Nonce': randomUUID() },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  if (!res.ok) throw new Error(`${method} ${route}: HTTP ${res.status} ${text}`);
  return JSON.parse(text);
}

/** The requests the reference server saw whose path starts with `prefix` (needs its controls). */
export async function requestsTo(home, prefix) {
  const { requests } = await control(home, 'GET', '/__control/requests');
  return requests.filter((r) => r.path.startsWith(prefix));
}

export function xdotool(args) {
  const r = spawnSync('xdotool', args, { encoding: 'utf8' });
  return { code: r.status, out: (r.stdout || '').trim() };
}

// Visible windows with exactly this title. Given a home, only those of a
// process running in it: a window of an earlier run may still be closing.
export function windowsNamed(title, home) {
  const pattern = title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  const r = xdotool(['search', '--onlyvisible', '--name', `^${pattern}$`]);
  const ids = r.code === 0 && r.out ? r.out.split('\n') : [];
  return home ? ids.filter((id) => windowHome(id) === home.root) : ids;
}

function windowHome(id) {
  const r = xdotool(['getwindowpid', id]);
  if (r.code !== 0) return null;
  try {
    const env = fs.readFileSync(`/proc/${r.out}/environ`, 'latin1').split('\0');
    const entry = env.find((e) => e.startsWith('HOME='));
    return entry ? entry.slice(5) : null;
  } catch {
    return null;
  }
}

export function windowGeometry(id) {
  const r = xdotool(['getwindowgeometry', '--shell', id]);
  const g = Object.fromEntries(r.out.split('\n').map((l) => l.split('=')));
  return { x: Number(g.X), y: Number(g.Y), width: Number(g.WIDTH), height: Number(g.HEIGHT) };
}

// Saves a PNG of the window and answers the colour of one pixel as #RRGGBB.
export function screenshotWindow(id, file) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  // A grab can hang when the window goes meanwhile: bounded, and killed hard.
  const r = spawnSync('import', ['-window', id, file], { encoding: 'utf8', timeout: 10000, killSignal: 'SIGKILL' });
  if (r.status !== 0) throw new Error(`import failed: ${r.stderr}`);
  return file;
}

// A picture of the shell's window as the page shows it now. Without a window
// manager the web view paints little unless its window has the input focus,
// and a frame reaches the screen only after the page has drawn it.
export async function screenshotPage(run, file) {
  const [id] = windowsNamed('Tovrin Sync AI', run.home);
  xdotool(['windowfocus', '--sync', id]);
  await run.wd.runAsync('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');
  return screenshotWindow(id, file);
}

export function pixel(file, x, y) {
  const r = spawnSync('convert', [file, '-format', `%[hex:p{${x},${y}}]`, 'info:'], {
    encoding: 'utf8',
  });
  if (r.status !== 0) throw new Error(`convert failed: ${r.stderr}`);
  return `#${r.stdout.trim().slice(0, 6).toUpperCase()}`;
}

// Session services that GLib and the accessibility layer start on demand when
// there is no desktop session (as under Xvfb): a real session runs them anyway.
const SESSION_SERVICES = /^(dbus-launch|dbus-daemon|at-spi)/;  // names as /proc shows them, cut at 15 characters

export function commandName(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '';
  }
}

// What a run of the shell left behind: its own processes, not the session's.
export function leftOver(home) {
  return processesWithEnv('HOME', home.root).filter((p) => alive(p) && !SESSION_SERVICES.test(commandName(p)));
}

// For an after hook: waits for what a run in `home` started to end, and kills what does not.
export async function endHomeProcesses(home, timeoutMs = 15000) {
  await waitFor('the shell and its children to end', () => processesWithEnv('HOME', home.root).length === 0, {
    timeoutMs,
  }).catch(() => {
    for (const pid of processesWithEnv('HOME', home.root)) process.kill(pid, 'SIGKILL');
  });
}

export function processesWithEnv(key, value) {
  // Every process that carries our private home: what a run left behind.
  const out = [];
  for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const env = fs.readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0');
      if (env.includes(`${key}=${value}`)) out.push(Number(pid));
    } catch {
      // gone or not ours
    }
  }
  return out;
}

// Alive means running: a zombie waiting for its reaper has ended.
export function alive(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) !== 'Z';
  } catch {
    return false;
  }
}

export function readPid(file) {
  try {
    const n = Number(fs.readFileSync(file, 'utf8').trim());
    return Number.isInteger(n) && n > 0 ? n : null;
  } catch {
    return null;
  }
}

// The first start copies the build's ffmpeg bundle into the data folder
// before it starts the server, which takes longer than a server's start on a
// busy machine: waits for the copy's last file (at most 3 minutes), so that a
// wait for the server measures the server alone. A build without a bundle
// copies nothing.
export async function sidecarCopied(dataDir) {
  const bundled = SHELL ? path.join(path.dirname(SHELL), 'resources', 'bin', 'FFMPEG_BUNDLE_MANIFEST') : '';
  if (!bundled || !fs.existsSync(bundled)) return;
  const installed = path.join(dataDir, 'bin', 'FFMPEG_BUNDLE_MANIFEST');
  await waitFor("the first start's ffmpeg copy", () => fs.existsSync(installed), { timeoutMs: 180000, everyMs: 250 });
}

// The running server, its grandchild and llama-server of the reference
// server's switches, once the start has copied the sidecar.
export async function serverTree(dataDir) {
  await sidecarCopied(dataDir);
  return waitFor('the server, its grandchild and llama-server', () => {
    const pids = ['.server.pid', '.reference-grandchild.pid', '.llama-server.pid'].map((f) =>
      readPid(path.join(dataDir, f)),
    );
    return pids.every((p) => p && alive(p)) && pids;
  });
}

export function quitConfirmation(home) {
  return waitFor('the quit confirmation', () => windowsNamed('Quit Tovrin Sync AI?', home)[0]);
}

// Sends the window manager's close request to a window.
export function closeWindow(id) {
  const r = spawnSync(process.env.TOVRIN_X11_CLOSE, [id], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`x11-close failed: ${r.stderr}`);
}

// Drops data of one type (a link list by default) on a window, as another program would.
export function dropOnWindow(id, data, type = 'text/uri-list') {
  const r = spawnSync(process.env.TOVRIN_X11_DROP, [id, data, type], { encoding: 'utf8', timeout: 20000 });
  if (r.status !== 0) throw new Error(`x11-drop of ${data} failed: ${r.stderr}`);
}

/** Presses a key, or keys one after another, in a window. */
export function pressKey(windowId, key) {
  xdotool(['windowfocus', '--sync', windowId]);
  xdotool(['key', ...[key].flat()]);
}

/** The keys that answer yes to an OK/Cancel question the page asks: it opens on Cancel, OK is beside it. */
export const ANSWER_OK = ['Right', 'Return'];

// The app's frame, drawn and settled: the phones the server lists are shown
// above the menu (they load after the frame and push its links down, so a
// click meant for a link would land on another).
export async function frameSettled(run) {
  await waitFor('the frame', () => run.wd.run('return !!document.querySelector("[data-testid=app-shell]")'), { timeoutMs: 40000 });
  const { devices } = await control(run.home, 'GET', '/api/devices');
  if (devices.some((d) => !d.forgottenAt)) {
    await waitFor('the phones beside the menu', () => run.wd.run('return !!document.querySelector("[data-testid=device-strip]")'));
  }
}

// Shells started by startShell and not yet stopped, for stopAllShells.
const running = [];

// A shell in a fresh private home (or the given one, as a next run there),
// driven by WebDriver, once its page has loaded.
// `prepare(home)` runs before the shell starts (a config.json of a run before, say).
export async function startShell(extraEnv = {}, { home = makeHome(), prepare } = {}) {
  prepare?.(home);
  const wd = await WebDriver.start(shellEnv(home, { TOVRIN_AUTOMATION: '1', ...extraEnv }));
  const run = { home, wd };
  running.push(run);
  await wd.newSession(SHELL);
  await waitFor('the page', async () => (await wd.run('return document.readyState')) === 'complete');
  // A test's wait for the server or the frame then measures them alone.
  await sidecarCopied(home.dataDir);
  return run;
}

// Quits the way a user does (close, confirm), so the shell stops its server too.
// A quit that shows no confirmation or leaves the shell or its server tree
// running fails the test; what is left is ended either way.
// The quit confirmation's title in each interface language.
const QUIT_TITLES = ['Quit Tovrin Sync AI?', '退出 Tovrin Sync AI？', '結束 Tovrin Sync AI？'];

export async function stopShell(run) {
  const [win] = windowsNamed('Tovrin Sync AI', run.home);
  let problem = null;
  if (win) {
    closeWindow(win);
    const dialog = await waitFor('the quit confirmation', () => QUIT_TITLES.flatMap((t) => windowsNamed(t, run.home))[0], {
      timeoutMs: 10000,
      quiet: true,
    }).catch(() => null);
    if (dialog) pressKey(dialog, 'Return');
    else problem = 'closing the window showed no quit confirmation';
  }
  // The driver runs in the same home; it is not the shell's to end.
  const left = () => leftOver(run.home).filter((pid) => pid !== run.wd.proc.pid);
  const rest = await waitFor('the shell and its children to end', () => left().length === 0, { timeoutMs: 20000, quiet: true }).then(
    () => [],
    () => left().map((pid) => `${pid} ${commandName(pid)}`),
  );
  if (rest.length > 0) problem = `${problem ? `${problem}; ` : ''}the quit left running: ${rest.join(', ')}`;
  await run.wd.stop();
  running.splice(running.indexOf(run), 1);
  await sweep(run.home, 10000);
  if (problem) {
    console.error(`[stopShell] ${problem}`);
    throw new Error(problem);
  }
}

// For an after hook: ends every shell a test left running.
export async function stopAllShells() {
  for (const run of running.splice(0)) {
    await run.wd.stop();
    await sweep(run.home, 10000);
  }
}

async function sweep(home, timeoutMs) {
  await waitFor('the shell and its children to end', () => leftOver(home).length === 0, { timeoutMs, quiet: true }).catch(() => {
    for (const pid of processesWithEnv('HOME', home.root)) process.kill(pid, 'SIGKILL');
  });
}
