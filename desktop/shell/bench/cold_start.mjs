// Cold start of the shell to the first route: a fresh home each round, the time
// from launching the program to the first page shown inside the frame, which
// means the startup gate has passed against the server the shell started.
// Run under a display: xvfb-run -a node desktop/shell/bench/cold_start.mjs build/app/tovrin-sync-ai
import fs from 'node:fs';

import path from 'node:path';

import { WebDriver, makeHome, processesWithEnv, readPid, shellEnv, waitFor } from '../tests/e2e/harness.mjs';

const binary = process.argv[2] || process.env.TOVRIN_SHELL_BIN;
const rounds = Number(process.argv[3] || 5);
if (!binary || !fs.existsSync(binary)) {
  console.error('usage: cold_start.mjs <path to tovrin-sync-ai> [rounds]');
  process.exit(2);
}

const ROUTE_SHOWN = 'return document.querySelector("[data-testid=page-area] h1") ? performance.now() : null';
const series = { cold: [], pageCold: [], pageWarm: [] };

for (let i = 0; i < rounds; i++) {
  const home = makeHome();
  const wd = await WebDriver.start(shellEnv(home, { TOVRIN_AUTOMATION: '1' }));
  const t0 = performance.now();
  await wd.newSession(binary);
  // In-page time: from the page's navigation start to the first route in the frame.
  const inPage = await waitFor('first route', () => wd.run(ROUTE_SHOWN), { everyMs: 5, timeoutMs: 60000 });
  series.cold.push(performance.now() - t0);
  series.pageCold.push(inPage);
  // The same page loaded again with the server already up: the interface's own share.
  await wd.run('location.reload()');
  await new Promise((r) => setTimeout(r, 50));
  series.pageWarm.push(await waitFor('first route after reload', () => wd.run(ROUTE_SHOWN), { everyMs: 5, timeoutMs: 60000 }));
  await wd.stop();
  // The shell and its server may still be on their way out; end what is left of this round.
  await new Promise((r) => setTimeout(r, 300));
  const server = readPid(path.join(home.dataDir, '.server.pid'));
  for (const pid of [...processesWithEnv('HOME', home.root), ...(server ? [server] : [])]) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
  await new Promise((r) => setTimeout(r, 200));
  fs.rmSync(home.root, { recursive: true, force: true, maxRetries: 5 });
}

function report(label, times) {
  times.sort((a, b) => a - b);
  const median = times[Math.floor(times.length / 2)];
  console.log(`${label}: median ${median.toFixed(0)} ms over ${rounds} rounds (min ${times[0].toFixed(0)}, max ${times[times.length - 1].toFixed(0)})`);
}
report('cold start (launch to first route)', series.cold);
report('page of the cold start (navigation to first route)', series.pageCold);
report('page reloaded, server up (navigation to first route)', series.pageWarm);
