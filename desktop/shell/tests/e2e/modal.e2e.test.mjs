// The lightbox in the real shell holds the keyboard: keys typed through X into
// WebKitGTK move focus into it, Tab and Shift+Tab stay inside, Enter never
// reaches a tile behind it, and Escape hands focus back to the tile.
import assert from 'node:assert/strict';
import { after, describe, it } from 'node:test';

import { pressKey, startShell, stopAllShells, stopShell, waitFor, windowsNamed } from './harness.mjs';

const TITLE = 'Tovrin Sync AI';
after(stopAllShells);

describe('overlays in the shell', () => {
  it('the lightbox keeps Tab inside and gives focus back to its tile on Escape', async () => {
    const run = await startShell();
    const { wd, home } = run;
    const focusIn = (selector) => wd.run('return !!document.querySelector(arguments[0])?.contains(document.activeElement)', [selector]);
    const shownName = () => wd.text('[data-testid="lightbox-facts"] span');
    try {
      await waitFor('the app shell', () => wd.run(`return !!document.querySelector('[data-testid="app-shell"]')`), { timeoutMs: 40000 });
      await wd.run(`localStorage.setItem('tovrin_language', 'en');`);
      await wd.run(`document.querySelector('[data-testid="nav-library"]').click();`);
      await waitFor('tiles', async () => (await wd.run(`return document.querySelectorAll('[data-media-id]').length`)) === 9, { timeoutMs: 20000 });
      const win = await waitFor('the main window', () => windowsNamed(TITLE, home)[0]);
      await wd.run(`document.querySelector('[data-media-id="3"]').focus();`);
      pressKey(win, 'Return');
      await waitFor('the lightbox', () => wd.run(`return !!document.querySelector('[data-testid="lightbox"]')`));
      await waitFor('focus inside the lightbox', () => focusIn('[data-testid="lightbox"]'));
      const name = await waitFor('the file name', shownName);
      for (const key of ['Tab', 'shift+Tab']) {
        for (let i = 0; i < 10; i += 1) {
          pressKey(win, key);
          assert.ok(await focusIn('[data-testid="lightbox"]'), `${key} ${i + 1} left the lightbox`);
        }
      }
      assert.equal(await shownName(), name, 'no key reached a tile behind the lightbox');
      pressKey(win, 'Escape');
      await waitFor('the lightbox to close', async () => !(await wd.run(`return !!document.querySelector('[data-testid="lightbox"]')`)));
      await waitFor('focus back on the tile', async () => (await wd.run('return document.activeElement?.getAttribute("data-media-id") ?? null')) === '3');
    } finally {
      await stopShell(run);
    }
  });
});
