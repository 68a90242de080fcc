// Starts the reference sync server as a child process with its own data
// folder and the test controls switched on.
import { spawn } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const SERVER_MAIN = resolve(fileURLToPath(import.meta.url), '../../../../../../tools/reference-server/src/main.js');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function readText(path) {
  try {
    return readFileSync(path, 'utf8').trim();
  } catch {
    return null;
  }
}

export class ReferenceServer {
  /** `env`: extra switches for the server, e.g. TOVRIN_REFERENCE_SYNTHETIC_FILES. */
  constructor({ env = {} } = {}) {
    this.env = env;
    this.dataDir = mkdtempSync(join(tmpdir(), 'tovrin-pages-'));
    this.child = null;
    this.port = 0;
    /** The port of the first start: the server's default port for this test. */
    this.firstPort = null;
    this.output = '';
    this.extraOrigins = [];
  }

  get base() {
    return `http://127.0.0.1:${this.port}`;
  }

  token() {
    return readText(join(this.dataDir, '.session_token'));
  }

  /** Starts the server; a restart listens where the first start did, unless a sync port was chosen in the settings. */
  async start() {
    rmSync(join(this.dataDir, '.port'), { force: true });
    const child = spawn(process.execPath, [SERVER_MAIN], {
      env: {
        ...process.env,
        TOVRIN_APP_SUPPORT: this.dataDir,
        TOVRIN_REFERENCE_PORT: String(this.firstPort ?? 0),
        TOVRIN_REFERENCE_CONTROL: '1',
        TOVRIN_INSTANCE_ID: 'pages-test',
        ...this.env,
      },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    this.child = child;
    child.stdout.on('data', (d) => (this.output += d));
    child.stderr.on('data', (d) => (this.output += d));
    const deadline = Date.now() + 20_000;
    while (Date.now() < deadline) {
      if (child.exitCode !== null) throw new Error(`reference server exited early:\n${this.output}`);
      const port = Number(readText(join(this.dataDir, '.port')));
      if (port > 0) {
        this.port = port;
        this.firstPort ??= port;
        for (const origin of this.extraOrigins) await this.control('POST', '/__control/origins', { origin });
        return;
      }
      await sleep(50);
    }
    throw new Error(`reference server did not write its port:\n${this.output}`);
  }

  async stop() {
    const child = this.child;
    this.child = null;
    if (!child || child.exitCode !== null) return;
    const exited = new Promise((r) => child.once('exit', r));
    child.kill('SIGTERM');
    const timer = setTimeout(() => child.kill('SIGKILL'), 3_000);
    await exited;
    clearTimeout(timer);
  }

  async restart() {
    await this.stop();
    await this.start();
  }

  /** Calls a control endpoint with the current token (and a nonce when mutating). */
  async control(method, path, body) {
    const headers = { 'X-Tovrin-Token': this.token() ?? '' };
    if (method !== 'GET') headers['X-Tovrin-Nonce'] = randomUUID();
    if (body !== undefined) headers['Content-Type'] = 'application/json';
    const res = await fetch(`${this.base}${path}`, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
    const text = await res.text();
    if (!res.ok) throw new Error(`${method} ${path}: HTTP ${res.status} ${text}`);
    return text ? JSON.parse(text) : null;
  }

  emit(event, data) {
    return this.control('POST', '/__control/emit', { event, data });
  }

  async requests(path) {
    const { requests } = await this.control('GET', '/__control/requests');
    return path ? requests.filter((r) => r.path === path) : requests;
  }

  async dispose() {
    await this.stop();
    rmSync(this.dataDir, { recursive: true, force: true });
  }
}
