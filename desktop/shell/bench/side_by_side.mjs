// The shell beside a bare WebKitGTK window (Debian's MiniBrowser showing a
// static page at the app's window size), started in turn in one run, each in a fresh home through
// WebKitGTK's WebDriver. Per round and kind: launch to first paint, and the
// proportional memory (PSS) of the window's processes a few seconds later,
// summed over /proc/<pid>/smaps_rollup (and their private memory beside it); the shell's sync server (and what it
// started) is left out, as are the driver and the session's own services. Then each is started
// a second time in the same home (the warm launch: caches and data of the first start in place),
// and its launch to first paint is taken again.
//
// Run under a display:
//   xvfb-run -a -s "-screen 0 1600x1000x24" node desktop/shell/bench/side_by_side.mjs build/app/tovrin-sync-ai 5
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { WebDriver, commandName, makeHome, processesWithEnv, readPid, shellEnv, waitFor } from '../tests/e2e/harness.mjs';

const binary = process.argv[2] || process.env.TOVRIN_SHELL_BIN;
const rounds = Number(process.argv[3] || 5);
const bareBrowser = process.env.TOVRIN_BARE_BROWSER || '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
// Time for the window to settle after its first paint before memory is read.
const SETTLE_MS = Number(process.env.TOVRIN_SETTLE_MS || 5000);
if (!binary || !fs.existsSync(binary) || !fs.existsSync(bareBrowser) || !(rounds > 0)) {
  console.error('usage: side_by_side.mjs <path to tovrin-sync-ai> [rounds]  (MiniBrowser: TOVRIN_BARE_BROWSER)');
  process.exit(2);
}

// The app's first paint: the first route shown inside the frame (gate passed, server up).
const APP_SHOWN = 'return document.querySelector("[data-testid=page-area] h1") ? true : null';
const BARE_SHOWN = 'return document.querySelector("h1") ? true : null';
const NOT_THE_WINDOW = /^(WebKitWebDriver|dbus-launch|dbus-daemon|at-spi)/;

const staticDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tovrin-bare-page-'));
const staticPage = path.join(staticDir, 'index.html');
fs.writeFileSync(
  staticPage,
  '<!doctype html><html><head><meta charset="utf-8"><title>bare</title></head>' +
    '<body style="font-family: sans-serif"><h1>A static page</h1><p>The floor of a WebKitGTK window.</p></body></html>',
);

function parentOf(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
  } catch {
    return null;
  }
}

// Pss, and the process's private pages alone (what it would free on exit), in KiB.
function memoryKiB(pid) {
  try {
    const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const field = (name) => Number(rollup.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm'))?.[1] ?? 0);
    return { pss: field('Pss'), uss: field('Private_Clean') + field('Private_Dirty') };
  } catch {
    return { pss: 0, uss: 0 };
  }
}

// The processes of the window started in this home: its own and WebKit's helpers.
function windowProcesses(home, serverPid) {
  const mine = processesWithEnv('HOME', home.root);
  const underServer = (pid) => {
    for (let p = pid, hops = 0; p && p > 1 && hops < 64; p = parentOf(p), hops++) if (p === serverPid) return true;
    return false;
  };
  return mine.filter((pid) => !NOT_THE_WINDOW.test(commandName(pid)) && !(serverPid && underServer(pid)));
}

function endRound(home, extraPids = []) {
  for (const pid of [...processesWithEnv('HOME', home.root), ...extraPids]) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
}

// The app's window, as the first app round found it (the app goes first).
let appRect = { width: 1280, height: 800 };

// The reference server writes its sample library (with ffmpeg) on its first start; that is the
// stand-in server's own work, not the shell's, so every round shares one library made up front.
const sampleLibrary = fs.mkdtempSync(path.join(os.tmpdir(), 'tovrin-bench-library-'));

// One start of `kind` in `home`; memory is read only when asked (the first start of a home).
async function measure(kind, home, { memory }) {
  const wd = await WebDriver.start(shellEnv(home, { TOVRIN_AUTOMATION: '1', TOVRIN_SAMPLE_LIBRARY: sampleLibrary }));
  let serverPid = null;
  try {
    const t0 = performance.now();
    if (kind === 'app') {
      await wd.newSession(binary);
      await waitFor('first route', () => wd.run(APP_SHOWN), { everyMs: 5, timeoutMs: 60000 });
      appRect = await wd.cmd('GET', `/session/${wd.session}/window/rect`);
    } else {
      // MiniBrowser takes the driver's commands only when told so.
      const v = await wd.cmd('POST', '/session', {
        capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: bareBrowser, args: ['--automation'] } } },
      });
      wd.session = v.sessionId;
      // The same window size as the app's: the compositor's memory grows with the area.
      await wd.cmd('POST', `/session/${wd.session}/window/rect`, { width: appRect.width, height: appRect.height });
      await wd.cmd('POST', `/session/${wd.session}/url`, { url: `file://${staticPage}` });
      await waitFor('static page', () => wd.run(BARE_SHOWN), { everyMs: 5, timeoutMs: 60000 });
    }
    const launchMs = performance.now() - t0;
    if (!memory) return { launchMs };
    await new Promise((r) => setTimeout(r, SETTLE_MS));
    serverPid = kind === 'app' ? readPid(path.join(home.dataDir, '.server.pid')) : null;
    const pids = windowProcesses(home, serverPid);
    const parts = pids.map((pid) => ({ name: commandName(pid), ...memoryKiB(pid) }));
    const sum = (key) => parts.reduce((s, p) => s + p[key], 0) / 1024;
    return { launchMs, pssMiB: sum('pss'), ussMiB: sum('uss'), parts };
  } finally {
    if (kind === 'app') serverPid ??= readPid(path.join(home.dataDir, '.server.pid'));
    await wd.stop();
    await new Promise((r) => setTimeout(r, 300));
    endRound(home, serverPid ? [serverPid] : []);
    await new Promise((r) => setTimeout(r, 200));
  }
}

// A fresh home: the first start (launch and memory), then the second start in the same home.
async function measureRound(kind) {
  const home = makeHome();
  try {
    const first = await measure(kind, home, { memory: true });
    const warm = await measure(kind, home, { memory: false });
    return { ...first, warmMs: warm.launchMs };
  } finally {
    fs.rmSync(home.root, { recursive: true, force: true, maxRetries: 5 });
  }
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const results = { app: [], bare: [] };
try {
  await measureRound('app'); // makes the shared sample library; not counted
  for (let i = 0; i < rounds; i++) {
    // Alternate which goes first, so neither always meets a warmer page cache.
    for (const kind of i % 2 ? ['bare', 'app'] : ['app', 'bare']) {
      const r = await measureRound(kind);
      results[kind].push(r);
      const parts = r.parts.map((p) => `${p.name} ${(p.pss / 1024).toFixed(0)}`).join(', ');
      console.log(
        `round ${i + 1} ${kind.padEnd(4)}: first paint ${r.launchMs.toFixed(0)} ms, warm ${r.warmMs.toFixed(0)} ms, PSS ${r.pssMiB.toFixed(0)} MiB (${parts}), private ${r.ussMiB.toFixed(0)} MiB`,
      );
    }
  }
} finally {
  fs.rmSync(staticDir, { recursive: true, force: true });
  fs.rmSync(sampleLibrary, { recursive: true, force: true });
}

// Beside the ratio of the medians, the median of each round's own ratio: the two
// windows of a round run back to back, so they meet the same machine (PSS drops
// for both when another WebKit program shares the libraries).
const row = (label, unit, pick, digits) => {
  const app = median(results.app.map(pick));
  const bare = median(results.bare.map(pick));
  const perRound = median(results.app.map((r, i) => pick(r) / pick(results.bare[i])));
  console.log(
    `${label.padEnd(34)} ${`${app.toFixed(digits)} ${unit}`.padStart(12)} ${`${bare.toFixed(digits)} ${unit}`.padStart(12)} ${(app / bare).toFixed(2).padStart(6)} ${perRound.toFixed(2).padStart(10)}`,
  );
};
console.log(
  `\nmedian of ${rounds} rounds               ${'this app'.padStart(12)} ${'bare WebKit'.padStart(12)} ${'ratio'.padStart(6)} ${'per round'.padStart(10)}`,
);
row('launch to first paint', 'ms', (r) => r.launchMs, 0);
row('warm launch (2nd start, same home)', 'ms', (r) => r.warmMs, 0);
row('PSS of the window processes', 'MiB', (r) => r.pssMiB, 0);
for (const name of ['WebKitWebProces', 'WebKitNetworkPr']) {
  row(`  of which ${name}`, 'MiB', (r) => r.parts.filter((p) => p.name.startsWith(name)).reduce((s, p) => s + p.pss, 0) / 1024, 0);
}
// Shared library pages make PSS move with whatever else runs; private pages do not.
row('private memory of the same', 'MiB', (r) => r.ussMiB, 0);
