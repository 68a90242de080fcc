#!/usr/bin/env node
// Runs node's test runner over the given files and fails when a file ran no
// test, so a suite can never pass by finding nothing. Each file has a time
// limit, so a hung test fails the run with its file's name.
// usage: node run.mjs [--concurrency=N] [--file-timeout-s=S] file...
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
let concurrency = null;
let fileTimeoutS = 600;
const files = [];
for (const arg of process.argv.slice(2)) {
  const m = /^--(concurrency|file-timeout-s)=(\d+)$/.exec(arg);
  if (m && m[1] === 'concurrency') concurrency = Number(m[2]);
  else if (m) fileTimeoutS = Number(m[2]);
  else if (arg.startsWith('--')) {
    console.error(`run.mjs: unknown option ${arg}`);
    process.exit(2);
  } else files.push(resolve(arg));
}
if (files.length === 0) {
  console.error('run.mjs: no test files given');
  process.exit(1);
}

const scratch = mkdtempSync(join(tmpdir(), 'node-tests-'));
const ranLog = join(scratch, 'ran.jsonl');
const args = [
  '--test',
  `--test-timeout=${fileTimeoutS * 1000}`,
  ...(concurrency === null ? [] : [`--test-concurrency=${concurrency}`]),
  '--test-reporter=spec',
  '--test-reporter-destination=stdout',
  `--test-reporter=${join(here, 'ran-tests-reporter.mjs')}`,
  `--test-reporter-destination=${ranLog}`,
  ...files,
];
const child = spawn(process.execPath, args, { stdio: 'inherit' });
for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => child.kill(signal));
const status = await new Promise((done) => child.on('exit', (code, signal) => done(signal ? 1 : (code ?? 1))));

let ran = [];
try {
  ran = readFileSync(ranLog, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
} catch {
  // no test reported at all
}
rmSync(scratch, { recursive: true, force: true });
const empty = files.filter((f) => !ran.some((t) => t.file === f));
for (const f of empty) console.error(`run.mjs: no test ran in ${f}`);
process.exit(status !== 0 ? status : empty.length > 0 ? 1 : 0);
