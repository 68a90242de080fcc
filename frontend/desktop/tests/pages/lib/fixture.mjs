// One test environment: the reference server, the harness on a static
// server, Debian's Chromium and the shell double.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, beforeEach } from 'node:test';
import { chromium } from 'playwright-core';
import { ReferenceServer } from './reference-server.mjs';
import { createShellDouble, installShellDouble } from './shell-double.mjs';
import { startStaticServer } from './static-server.mjs';

const RESULTS = resolve(fileURLToPath(import.meta.url), '../../../../test-results');
export const HARNESS_DIST = join(RESULTS, 'harness-dist');

export const APP_DIST = resolve(fileURLToPath(import.meta.url), '../../../../dist');

/** The folder a test file writes its screenshots to, created if missing. */
export function resultsDir(name) {
  const dir = join(RESULTS, name);
  mkdirSync(dir, { recursive: true });
  return dir;
}

/** The desktop window size most specs run at. */
export const DESKTOP_VIEWPORT = { width: 1280, height: 800 };

/** `root`: the harness build, or APP_DIST for the interface itself. */
export async function createFixture(options = {}) {
  // What a failed set-up started is ended, so the test file's process can end.
  const started = [];
  try {
    return await setUp(options, started);
  } catch (e) {
    for (const end of started.reverse()) await end().catch(() => {});
    throw e;
  }
}

async function setUp({ root = HARNESS_DIST, serverEnv = {}, viewport }, started) {
  const server = new ReferenceServer({ env: serverEnv });
  started.push(() => server.dispose());
  await server.start();
  const statics = await startStaticServer(root);
  started.push(() => statics.close());
  // The server admits the shell's and the dev server's origins; the harness
  // lives on a free port, so it is admitted through the test controls.
  await server.control('POST', '/__control/origins', { origin: statics.origin });
  server.extraOrigins = [statics.origin];
  const profile = mkdtempSync(join(tmpdir(), 'tovrin-chromium-'));
  started.push(async () => rmSync(profile, { recursive: true, force: true }));
  // A persistent context is how Playwright takes a fresh --user-data-dir.
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  started.push(() => context.close());
  const shell = createShellDouble(server);
  await installShellDouble(context, shell);
  const consoleLines = [];
  const prepare = async (p) => {
    if (viewport) await p.setViewportSize(viewport);
    p.on('console', (m) => consoleLines.push(`${m.type()}: ${m.text()}`));
    p.on('pageerror', (e) => consoleLines.push(`pageerror: ${e.message}`));
    return p;
  };
  let page = await prepare(context.pages()[0] ?? (await context.newPage()));

  return {
    origin: statics.origin,
    server,
    shell,
    get page() {
      return page;
    },
    consoleLines,
    /**
     * A new page with empty storage, a shell stand-in without the last test's
     * answers and a server without its rules, so a test that fails leaves
     * nothing behind for the next one.
     */
    async freshPage() {
      const old = page;
      page = await prepare(await context.newPage());
      await old.close();
      const cdp = await context.newCDPSession(page);
      await cdp.send('Storage.clearDataForOrigin', { origin: statics.origin, storageTypes: 'all' });
      await cdp.detach();
      shell.reset();
      await server.control('DELETE', '/__control/rules');
    },
    async open(route = 'core') {
      await page.goto(`${statics.origin}/${route}`);
    },
    text: (testId) => page.getByTestId(testId).textContent(),
    async dispose() {
      await context.close().catch(() => {});
      await statics.close();
      await server.dispose();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/**
 * Called inside a test file's describe: every test starts on a fresh page (see
 * freshPage) and fails when the shell stand-in had to answer for the user.
 */
export function freshPagePerTest(fixture) {
  beforeEach(() => fixture().freshPage());
  afterEach(() => fixture().shell.checkAnswered());
}

/** Disposes a fixture; when the run has failed, prints the page's console first. */
export async function disposeFixture(f) {
  if (process.exitCode && f) console.log(f.consoleLines.join('\n'));
  await f?.dispose();
}

/**
 * Waits until the page has painted twice: a key's handlers, React's commit and the
 * effects it scheduled have all run. For checking that a key changed nothing.
 */
export const painted = (f) => f.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r()))));

/** Polls `fn` until it answers a truthy value. */
export async function until(fn, { timeout = 15_000, interval = 100, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  while (Date.now() < deadline) {
    last = await fn();
    if (last) return last;
    await new Promise((r) => setTimeout(r, interval));
  }
  throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
}

/**
 * Puts the focus on a control as a user can: once it is not disabled (a disabled control takes no
 * focus, and the key would go to whatever has it), failing when the control does not take it.
 * Specs focus through this, never with a bare `locator.focus()` (the lint holds it).
 */
export async function focusOn(locator) {
  await until(async () => (await locator.count()) === 1 && (await locator.evaluate((el) => !el.disabled)), {
    what: 'the control to be enabled',
  });
  // eslint-disable-next-line no-restricted-syntax -- the one place that focuses a locator
  await locator.focus();
  if (!(await locator.evaluate((el) => el === document.activeElement))) throw new Error('the control did not take the focus');
}

/**
 * Waits until the page's text has stood still for `quietMs`: a page read from the router
 * has no mark of its own to wait for, so it is read once its first answers are in.
 */
export async function textSettled(page, { quietMs, what, timeout }) {
  let last = '';
  let sameSince = 0;
  await until(async () => {
    const text = await page.evaluate(() => document.body.innerText);
    if (text !== last) [last, sameSince] = [text, Date.now()];
    return Date.now() - sameSince > quietMs;
  }, { what, timeout });
}

/** Waits until the page's event stream is connected, so a pushed event reaches it. */
export async function streamOpen(f) {
  await until(async () => (await f.server.emit('harness:noop', null)).delivered >= 1, { what: 'event stream open' });
}

/** Waits until `locator` has been scrolled into the visible part of the page. */
export async function untilInView(f, locator, what) {
  await until(async () => {
    const box = await locator.boundingBox();
    const height = await f.page.evaluate(() => window.innerHeight);
    return box && box.y > 0 && box.y < height;
  }, { what });
}
