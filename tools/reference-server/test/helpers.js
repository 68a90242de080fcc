// Shared helpers: in-process servers, child-process servers, raw HTTP requests, polling.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { request as httpRequest } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import WebSocket from 'ws';
import { generateSampleLibrary } from '../src/sample/generate.js';
import { findMediaTools } from '../src/sample/media.js';
import { createReferenceServer } from '../src/server.js';
import { createState } from '../src/state.js';

export const ROOT = fileURLToPath(new URL('..', import.meta.url));
export const MAIN = join(ROOT, 'src', 'main.js');
export const TOKEN = 'a'.repeat(64);

let sharedLibrary;
const cleanups = [];
process.on('exit', () => cleanups.forEach((fn) => fn()));

export function tempDir(prefix = 'tovrin-ref-') {
  const dir = mkdtempSync(join(tmpdir(), prefix));
  cleanups.push(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

/** One generated sample library per test file. */
export function sampleLibrary() {
  if (!sharedLibrary) {
    sharedLibrary = join(tempDir(), 'library');
    generateSampleLibrary(sharedLibrary, { ffmpeg: findMediaTools() });
  }
  return sharedLibrary;
}

/** Starts a server inside the test process; actions record what the control endpoints ask for. */
export async function startInProcess(t, { control = false, now, statusCode = 200 } = {}) {
  const appSupport = tempDir();
  const state = createState({ libraryDir: sampleLibrary(), appSupport, instanceId: 'inst-test', statusCode });
  const calls = [];
  const actions = {
    exit: (...args) => calls.push(['exit', ...args]),
    fail: (...args) => calls.push(['fail', ...args]),
    startGrandchild: () => (calls.push(['grandchild']), 101),
    startLlamaServer: () => (calls.push(['llama']), 202),
    startPortKeeper: () => (calls.push(['port-keeper']), 303),
  };
  const quiet = { error() {}, log() {} };
  const app = createReferenceServer({ state, token: TOKEN, actions, control, now, log: quiet });
  const port = await app.listen(0);
  t.after(() => app.close());
  return { app, port, token: TOKEN, state, appSupport, calls };
}

/**
 * Plain HTTP request with full control of the headers (fetch would add or refuse some).
 * token/nonce: true for the test token / a fresh nonce, a text for that value.
 */
let nonceCounter = 0;
export function call(port, method, path, { token, nonce, body, headers = {} } = {}) {
  const h = { ...headers };
  if (token) h['X-Tovrin-Token'] = token === true ? TOKEN : token;
  if (nonce) h['X-Tovrin-Nonce'] = nonce === true ? `nonce-${process.pid}-${++nonceCounter}` : nonce;
  let payload;
  if (body !== undefined) {
    payload = typeof body === 'string' ? body : JSON.stringify(body);
    h['Content-Type'] ??= 'application/json';
  }
  return new Promise((resolve, reject) => {
    const req = httpRequest({ host: '127.0.0.1', port, method, path, headers: h }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        const raw = Buffer.concat(chunks);
        resolve({
          status: res.statusCode,
          headers: res.headers,
          raw,
          text: raw.toString('utf8'),
          json: () => JSON.parse(raw.toString('utf8')),
        });
      });
    });
    req.on('error', reject);
    req.end(payload);
  });
}

/** The authenticated, nonce-carrying call that the interface's client makes. */
export function apiCall(server, method, path, body) {
  return call(server.port, method, path, { token: server.token, nonce: method !== 'GET', body });
}

/** Opens the event stream on a ticket and waits for its connected event; answers the events seen so far, kept up to date. */
export async function eventStream(t, s) {
  const ticket = (await call(s.port, 'GET', '/api/ws-ticket')).json().ticket;
  const events = [];
  const socket = new WebSocket(`ws://127.0.0.1:${s.port}/ws?ticket=${ticket}`);
  t.after(() => socket.close());
  socket.on('message', (d) => events.push(JSON.parse(d.toString())));
  await waitUntil(() => events.length === 1, { what: 'the connected event' });
  return events;
}

export async function waitUntil(check, { timeoutMs = 5000, everyMs = 5, what = 'condition' } = {}) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, everyMs));
  }
}

export function isAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

/** Fields 4 (ppid), 5 (pgrp) and 6 (session) of /proc/<pid>/stat. */
export function procIds(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const rest = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return { ppid: Number(rest[1]), pgrp: Number(rest[2]), session: Number(rest[3]) };
}

export function killIfAlive(pid) {
  try {
    process.kill(pid, 'SIGKILL');
  } catch {
    // already gone
  }
}

/**
 * Starts src/main.js (or another command) as a child with the shell's environment plus `env`.
 * Answers once the child wrote .port or ended.
 */
export async function spawnServer(t, env = {}, { appSupport = tempDir(), command = process.execPath, args = [MAIN], cwd } = {}) {
  const child = spawn(command, args, {
    cwd,
    env: {
      ...process.env,
      TOVRIN_INSTANCE_ID: 'inst-1',
      TOVRIN_APP_SUPPORT: appSupport,
      TOVRIN_SAMPLE_LIBRARY: sampleLibrary(),
      TOVRIN_REFERENCE_PORT: '0',
      ...env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (d) => (stdout += d));
  child.stderr.on('data', (d) => (stderr += d));
  let exit = null;
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve((exit = { code, signal }))));
  t.after(() => {
    if (!exit) child.kill('SIGKILL');
    return exited;
  });
  const portFile = join(appSupport, '.port');
  await waitUntil(() => exit || existsSync(portFile), { what: 'the server to start or end' });
  const server = {
    child,
    appSupport,
    exited,
    get exit() {
      return exit;
    },
    output: () => ({ stdout, stderr }),
    file: (name) => (existsSync(join(appSupport, name)) ? readFileSync(join(appSupport, name), 'utf8') : null),
  };
  if (!exit) {
    server.port = Number(server.file('.port'));
    server.token = server.file('.session_token');
  }
  return server;
}
