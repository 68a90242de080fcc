// One test environment: the reference server, the harness on a static
// server, Debian's Chromium and the shell double.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { ReferenceServer } from './reference-server.mjs';
import { createShellDouble, installShellDouble } from './shell-double.mjs';
import { startStaticServer } from './static-server.mjs';

export const HARNESS_DIST = resolve(fileURLToPath(import.meta.url), '../../../../test-results/harness-dist');

// The reference server admits the shell's origin and the interface's dev
// origin only. The page is shown under the dev origin, but its files come
// from our static server on a free port: nothing listens on 5173 for us.
export const PAGE_ORIGIN = 'http://127.0.0.1:5173';

export async function createFixture() {
  const server = new ReferenceServer();
  await server.start();
  const statics = await startStaticServer(HARNESS_DIST);
  const profile = mkdtempSync(join(tmpdir(), 'tovrin-chromium-'));
  const browser = await chromium.launch({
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
      `--user-data-dir=${profile}`,
    ],
  });
  const context = await browser.newContext();
  await context.route(`${PAGE_ORIGIN}/**`, async (route) => {
    const url = new URL(route.request().url());
    const response = await route.fetch({ url: `${statics.origin}${url.pathname}${url.search}` });
    await route.fulfill({ response });
  });
  const shell = createShellDouble(server);
  await installShellDouble(context, shell);
  const page = await context.newPage();
  const consoleLines = [];
  page.on('console', (m) => consoleLines.push(`${m.type()}: ${m.text()}`));
  page.on('pageerror', (e) => consoleLines.push(`pageerror: ${e.message}`));

  return {
    server,
    shell,
    page,
    consoleLines,
    async open(route = 'core') {
      await page.goto(`${PAGE_ORIGIN}/${route}`);
    },
    text: (testId) => page.getByTestId(testId).textContent(),
    async dispose() {
      await browser.close().catch(() => {});
      await statics.close();
      await server.dispose();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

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
