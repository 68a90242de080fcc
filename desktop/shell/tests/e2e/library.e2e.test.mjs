// The library in the real shell with the reference server: the sidebar leads
// to /library, and the grid shows the sample library's thumbnails.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, describe, it } from 'node:test';

import { screenshotWindow, startShell, stopAllShells, stopShell, waitFor, windowsNamed } from './harness.mjs';

const TITLE = 'Tovrin Sync AI';
const OUT = process.env.TOVRIN_E2E_OUT || path.resolve('e2e-output');
after(stopAllShells);

describe('library in the shell', () => {
  it('the sidebar opens /library and the grid shows thumbnails from the reference server', async () => {
    const run = await startShell();
    const { wd } = run;
    try {
      await waitFor('the app shell', () => wd.run(`return !!document.querySelector('[data-testid="app-shell"]')`), { timeoutMs: 40000 });
      await wd.run(`localStorage.setItem('tovrin_language', 'en');`);
      await wd.run(`document.querySelector('[data-testid="nav-library"]').click();`);
      await waitFor('/library', async () => (await wd.run('return location.pathname')) === '/library');
      await waitFor('tiles', async () => (await wd.run(`return document.querySelectorAll('[data-media-id]').length`)) === 7, { timeoutMs: 20000 });
      const shown = await waitFor(
        'six thumbnails',
        async () => {
          const srcs = await wd.run(`return [...document.querySelectorAll('[data-media-id] img')].filter((i) => i.complete && i.naturalWidth > 0).map((i) => i.src)`);
          return srcs.length === 6 ? srcs : null;
        },
        { timeoutMs: 20000 },
      );
      assert.ok(shown.every((s) => s.startsWith('blob:')), 'thumbnails are shown from blobs');
      const counter = await wd.run(`return document.querySelector('[data-testid="library-counter"]').textContent`);
      assert.equal(counter, '7 files');
      const badge = await wd.run(`return document.querySelector('[data-testid="archive-status-4"]')?.textContent ?? null`);
      assert.equal(badge, 'Needs attention');
      // Let the window catch up with the page before it is captured.
      await new Promise((r) => setTimeout(r, 1500));
      assert.equal(await wd.run(`return document.querySelector('[data-testid="library-counter"]').textContent`), '7 files');
      const [id] = windowsNamed(TITLE, run.home);
      console.log(`screenshot: ${screenshotWindow(id, path.join(OUT, 'library-shell.png'))}`);
    } finally {
      await stopShell(run);
    }
  });
});
