// Page tests: builds the harness, then runs every spec under node:test, two
// files at a time (each starts its own servers and browser on free ports;
// TOVRIN_PAGE_JOBS sets another number). A filter that matches no spec, or a
// spec that runs no test, fails the run.
import { spawnSync } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const appRoot = resolve(here, '../..');

const vite = join(appRoot, 'node_modules/vite/bin/vite.js');
// The interface itself (dist/, what the shell embeds) and the harness entry; the
// interface is left as it is when the caller has just built it (tools/test-all.sh).
const builds = [['build', '--config', join(here, 'vite.config.mjs')]];
if (process.env.TOVRIN_APP_DIST_FRESH !== '1') builds.unshift(['build', '--logLevel', 'warn']);
for (const args of builds) {
  const build = spawnSync(process.execPath, [vite, ...args], { cwd: appRoot, stdio: 'inherit' });
  if (build.status !== 0) process.exit(build.status ?? 1);
}

const filter = process.argv.slice(2);
const specs = readdirSync(join(here, 'specs'))
  .filter((f) => f.endsWith('.spec.mjs'))
  .filter((f) => filter.length === 0 || filter.some((x) => f.includes(x)))
  .map((f) => join(here, 'specs', f));

const runner = resolve(appRoot, '../../tools/node-tests/run.mjs');
const jobs = /^[1-9]\d*$/.test(process.env.TOVRIN_PAGE_JOBS ?? '') ? process.env.TOVRIN_PAGE_JOBS : '2';
const run = spawnSync(process.execPath, [runner, `--concurrency=${jobs}`, '--file-timeout-s=600', ...specs], { cwd: appRoot, stdio: 'inherit' });
process.exit(run.status ?? 1);
