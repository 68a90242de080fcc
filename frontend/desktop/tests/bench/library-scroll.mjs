// Benchmark, not a test: the library grid against the reference server with a
// large synthetic library in Debian's Chromium. Prints frames per second while
// scrolling, tile elements after loading 10,000 records, and memory.
//   node tests/bench/library-scroll.mjs [records=100000] [loaded=10000]
import { spawnSync } from 'node:child_process';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createFixture, until } from '../pages/lib/fixture.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const appRoot = resolve(here, '../..');
const records = Number(process.argv[2] ?? 100_000);
const target = Number(process.argv[3] ?? 10_000);

const vite = join(appRoot, 'node_modules/vite/bin/vite.js');
const build = spawnSync(process.execPath, [vite, 'build', '--logLevel', 'warn', '--config', join(appRoot, 'tests/pages/vite.config.mjs')], { cwd: appRoot, stdio: 'inherit' });
if (build.status !== 0) process.exit(build.status ?? 1);

const f = await createFixture({ serverEnv: { TOVRIN_REFERENCE_SYNTHETIC_FILES: String(records) } });
const tiles = () => f.page.locator('[data-media-id]').count();
const heapMB = async () => {
  const cdp = await f.page.context().newCDPSession(f.page);
  await cdp.send('HeapProfiler.collectGarbage');
  const { usedSize } = await cdp.send('Runtime.getHeapUsage');
  const { nodes } = await cdp.send('Memory.getDOMCounters');
  await cdp.detach();
  return { heapMB: Math.round((usedSize / 2 ** 20) * 10) / 10, domNodes: nodes };
};

// The server's request log is bounded; count list pages in the page instead.
await f.page.context().addInitScript(() => {
  const w = window;
  w.__listPages = 0;
  const original = w.fetch.bind(w);
  w.fetch = async (input, init) => {
    const res = await original(input, init);
    if (String(input).includes('/api/files?') && String(input).includes('limit=50')) w.__listPages += 1;
    return res;
  };
});

try {
  await f.page.setViewportSize({ width: 1280, height: 800 });
  await f.open('library-bare');
  await until(async () => (await tiles()) > 0, { what: 'first page', timeout: 60_000 });
  const loaded = async () => (await f.page.evaluate(() => window.__listPages)) * 50;
  const started = Date.now();
  while ((await loaded()) < target) {
    const before = await loaded();
    await f.page.getByTestId('library-scroll').evaluate((el) => el.scrollTo(0, el.scrollHeight));
    await until(async () => (await loaded()) > before, { what: 'next page', timeout: 30_000, interval: 20 });
  }
  await until(async () => (await f.page.getByTestId('load-more-sentinel').textContent()) === '', { what: 'last page shown' });
  const loadSeconds = (Date.now() - started) / 1000;
  const inGrid = await f.page.getByTestId('library-grid').evaluate((g) => ({ height: g.style.height, columns: Number(g.dataset.columns) }));
  const afterLoad = { records: await loaded(), grid: inGrid, tileElements: await tiles(), ...(await heapMB()) };

  // One step per frame for 5 s: a steady 2,000 px/s (a quick fling), then the
  // whole loaded list top to bottom (every frame shows new tiles).
  const scrollRun = (pxPerSecond) =>
    f.page.getByTestId('library-scroll').evaluate(
      (el, speed) =>
        new Promise((done) => {
          el.scrollTo(0, 0);
          const span = el.scrollHeight - el.clientHeight;
          const ms = 5_000;
          const frames = [];
          const t0 = performance.now();
          const step = (now) => {
            frames.push(now);
            const p = Math.min(1, (now - t0) / ms);
            el.scrollTop = speed === null ? span * p : Math.min(span, (speed * (now - t0)) / 1000);
            if (p < 1) requestAnimationFrame(step);
            else {
              const gaps = frames.slice(1).map((t, i) => t - frames[i]);
              gaps.sort((x, y) => x - y);
              done({
                pxPerSecond: speed ?? Math.round(span / 5),
                fps: Math.round((frames.length / ((frames.at(-1) - frames[0]) / 1000)) * 10) / 10,
                p95FrameMs: Math.round(gaps[Math.floor(gaps.length * 0.95)] * 10) / 10,
                maxFrameMs: Math.round(gaps.at(-1) * 10) / 10,
              });
            }
          };
          requestAnimationFrame(step);
        }),
      pxPerSecond,
    );
  const steady = await scrollRun(2_000);
  const sweep = await scrollRun(null);
  const fps = { steady, sweep };
  const afterScroll = { tileElements: await tiles(), ...(await heapMB()) };
  console.log(JSON.stringify({ records, loadSeconds, afterLoad, scrolling: fps, afterScroll }, null, 2));
} finally {
  await f.dispose();
}
