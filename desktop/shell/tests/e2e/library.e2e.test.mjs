// The library in the real shell with the reference server: the sidebar leads
// to /library, and the grid shows the sample library's thumbnails.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, describe, it } from 'node:test';

import { pressKey, screenshotWindow, startShell, stopAllShells, stopShell, waitFor, windowsNamed } from './harness.mjs';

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

  it('a removed search result leaves the grid after the native confirmation; a cancelled one stays; the menu keeps inside the window', async () => {
    const run = await startShell();
    const { wd } = run;
    const tiles = () => wd.run(`return [...document.querySelectorAll('[data-media-id]')].map((e) => Number(e.dataset.mediaId))`);
    const counter = () => wd.run(`return document.querySelector('[data-testid="library-counter"]').textContent`);
    // A right-click with the pointer in the window's bottom right corner.
    const menuOn = (id) =>
      wd.run(`
        const el = document.querySelector('[data-media-id="${id}"]');
        el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2, clientX: innerWidth - 2, clientY: innerHeight - 2 }));
        const r = document.querySelector('[data-testid="library-context-menu"]').getBoundingClientRect();
        return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: innerWidth, height: innerHeight };
      `);
    const chooseRemove = () => wd.run(`[...document.querySelectorAll('[role="menuitem"]')].find((b) => b.textContent === 'Remove').click();`);
    const answerDialog = async (key) => pressKey(await waitFor('the removal confirmation', () => windowsNamed('Remove from All Media?', run.home)[0]), key);
    try {
      await waitFor('the app shell', () => wd.run(`return !!document.querySelector('[data-testid="app-shell"]')`), { timeoutMs: 40000 });
      await wd.run(`localStorage.setItem('tovrin_language', 'en');`);
      await wd.run(`document.querySelector('[data-testid="nav-library"]').click();`);
      await waitFor('tiles', async () => (await tiles()).length === 7, { timeoutMs: 20000 });
      await wd.run(`
        const input = document.querySelector('[data-testid="library-search-input"]');
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, 'img');
        input.dispatchEvent(new Event('input', { bubbles: true }));
      `);
      const found = await waitFor('results', async () => {
        const text = await counter();
        return /^\d+ results?$/.test(text) ? Number.parseInt(text, 10) : null;
      });
      assert.ok(found >= 2, `results: ${found}`);
      const [first, second] = await tiles();

      const box = await menuOn(first);
      assert.ok(box.left >= 0 && box.top >= 0 && box.right <= box.width && box.bottom <= box.height, `menu at ${JSON.stringify(box)}`);
      await chooseRemove();
      await answerDialog('Escape');
      await waitFor('the confirmation to close', () => windowsNamed('Remove from All Media?', run.home).length === 0);

      await menuOn(second);
      await chooseRemove();
      await answerDialog('Return');
      await waitFor('the result to go', async () => !(await tiles()).includes(second));
      assert.equal(await counter(), `${found - 1} result${found - 1 === 1 ? '' : 's'}`);
      assert.ok((await tiles()).includes(first), 'the cancelled removal kept its result');
    } finally {
      await stopShell(run);
    }
  });
});
