// Cold start of the shell to the first page load: a fresh home each round, the
// time from launching the program to a page whose command round trip is done.
// Run under a display: xvfb-run -a node desktop/shell/bench/cold_start.mjs build/app/tovrin-sync-ai
import fs from 'node:fs';

import { WebDriver, makeHome, shellEnv, waitFor } from '../tests/e2e/harness.mjs';

const binary = process.argv[2] || process.env.TOVRIN_SHELL_BIN;
const rounds = Number(process.argv[3] || 5);
if (!binary || !fs.existsSync(binary)) {
  console.error('usage: cold_start.mjs <path to tovrin-sync-ai> [rounds]');
  process.exit(2);
}

const times = [];
for (let i = 0; i < rounds; i++) {
  const home = makeHome();
  const wd = await WebDriver.start(shellEnv(home, { TOVRIN_AUTOMATION: '1' }));
  const t0 = performance.now();
  await wd.newSession(binary);
  await waitFor('first page load', async () => {
    const t = await wd.run(
      'return document.readyState === "complete" && document.getElementById("root").childElementCount > 0',
    );
    return t === true;
  }, { everyMs: 5 });
  times.push(performance.now() - t0);
  await wd.stop();
  await new Promise((r) => setTimeout(r, 300));
  fs.rmSync(home.root, { recursive: true, force: true });
}
times.sort((a, b) => a - b);
const median = times[Math.floor(times.length / 2)];
console.log(`cold start to first page load: median ${median.toFixed(0)} ms over ${rounds} rounds (min ${times[0].toFixed(0)}, max ${times[times.length - 1].toFixed(0)})`);
