// The library in the real shell with the reference server: the sidebar leads
// to /library, the grid shows the sample library's thumbnails, and the video
// and the voice memo play in WebKitGTK's own player.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, describe, it } from 'node:test';

import { ANSWER_OK, control, pressKey, screenshotWindow, startShell, stopAllShells, stopShell, waitFor, windowsNamed } from './harness.mjs';

const TITLE = 'Tovrin Sync AI';
const OUT = process.env.TOVRIN_E2E_OUT || path.resolve('e2e-output');
after(stopAllShells);

async function openLibrary(wd) {
  await waitFor('the app shell', () => wd.run(`return !!document.querySelector('[data-testid="app-shell"]')`), { timeoutMs: 40000 });
  await wd.run(`localStorage.setItem('tovrin_language', 'en');`);
  await wd.run(`document.querySelector('[data-testid="nav-library"]').click();`);
}

describe('library in the shell', () => {
  it('the sidebar opens /library and the grid shows thumbnails from the reference server', async () => {
    const run = await startShell();
    const { wd } = run;
    try {
      await openLibrary(wd);
      await waitFor('/library', async () => (await wd.run('return location.pathname')) === '/library');
      await waitFor('tiles', async () => (await wd.run(`return document.querySelectorAll('[data-media-id]').length`)) === 9, { timeoutMs: 20000 });
      const shown = await waitFor(
        'seven thumbnails (six pictures and the video)',
        async () => {
          const srcs = await wd.run(`return [...document.querySelectorAll('[data-media-id] img')].filter((i) => i.complete && i.naturalWidth > 0).map((i) => i.src)`);
          return srcs.length === 7 ? srcs : null;
        },
        { timeoutMs: 20000 },
      );
      assert.ok(shown.every((s) => s.startsWith('blob:')), 'thumbnails are shown from blobs');
      const counter = await wd.run(`return document.querySelector('[data-testid="library-counter"]').textContent`);
      assert.equal(counter, '9 files');
      const badge = await wd.run(`return document.querySelector('[data-testid="archive-status-4"]')?.textContent ?? null`);
      assert.equal(badge, 'Needs attention');
      // Let the window catch up with the page before it is captured.
      await new Promise((r) => setTimeout(r, 1500));
      assert.equal(await wd.run(`return document.querySelector('[data-testid="library-counter"]').textContent`), '9 files');
      const [id] = windowsNamed(TITLE, run.home);
      console.log(`screenshot: ${screenshotWindow(id, path.join(OUT, 'library-shell.png'))}`);
    } finally {
      await stopShell(run);
    }
  });

  it("a search result removed after the shell's question leaves the results with nothing reloaded; a cancelled or refused one stays; the menu keeps inside the window", async () => {
    const run = await startShell({ TOVRIN_REFERENCE_CONTROL: '1' });
    const { wd, home } = run;
    const tiles = () => wd.run(`return [...document.querySelectorAll('[data-media-id]')].map((e) => Number(e.dataset.mediaId))`);
    const counter = () => wd.text('[data-testid="library-counter"]');
    const tile = (id) => `[data-media-id="${id}"]`;
    // The page's own menu, opened with the pointer in the window's bottom right corner.
    const menuAtCorner = (id) =>
      wd.run(`
        const el = document.querySelector('[data-media-id="${id}"]');
        el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2, clientX: innerWidth - 2, clientY: innerHeight - 2 }));
        const r = document.querySelector('[data-testid="library-context-menu"]').getBoundingClientRect();
        return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: innerWidth, height: innerHeight };
      `);
    const chooseRemove = () => wd.click('//*[@data-testid="library-context-menu"]//*[@role="menuitem"][normalize-space()="Remove"]');
    const answer = async (key) => {
      pressKey(await waitFor('the removal question', () => windowsNamed('Remove from All Media?', home)[0]), key);
      await waitFor('the question to close', () => windowsNamed('Remove from All Media?', home).length === 0);
    };
    const listed = async () => (await control(home, 'GET', '/api/files?limit=50')).files.map((f) => f.id);
    try {
      await openLibrary(wd);
      await waitFor('the browse list', async () => /^\d+ files$/.test((await counter()) ?? ''), { timeoutMs: 20000 });
      await wd.type('[data-testid="library-search-input"]', 'img');
      const found = await waitFor('results', async () => {
        const text = (await counter()) ?? '';
        return /^\d+ results?$/.test(text) ? Number.parseInt(text, 10) : null;
      });
      assert.ok(found >= 3, `results: ${found}`);
      const [cancelled, refused, removed] = await tiles();
      await control(home, 'DELETE', '/__control/requests');

      const box = await menuAtCorner(cancelled);
      assert.ok(box.left >= 0 && box.top >= 0 && box.right <= box.width && box.bottom <= box.height, `menu at ${JSON.stringify(box)}`);
      await chooseRemove();
      await answer('Escape');

      await control(home, 'POST', '/__control/rules', { path: '/api/library/delete', action: 'status', status: 500, body: '', times: 1 });
      await wd.rightClick(tile(refused));
      await chooseRemove();
      await answer(ANSWER_OK);
      // The refusal is said in the window's notice list, naming the job; no box takes the keyboard.
      const job = 'Moving the files to the Trash';
      const notices = () => wd.run('return document.querySelector("[data-testid=app-notices]")?.textContent ?? ""');
      await waitFor('the notice of the refused removal', async () => (await notices()).includes(job));
      assert.equal(windowsNamed(job, home).length, 0, 'no box for the refused removal');

      await wd.rightClick(tile(removed));
      await chooseRemove();
      await answer(ANSWER_OK);
      await waitFor('the result to go', async () => !(await tiles()).includes(removed));
      assert.equal(await counter(), `${found - 1} result${found - 1 === 1 ? '' : 's'}`);
      const left = await tiles();
      assert.ok(left.includes(cancelled) && left.includes(refused), `the cancelled and the refused removal keep their results: ${left}`);

      const sent = (await control(home, 'GET', '/__control/requests')).requests.map((r) => `${r.method} ${r.path}`);
      assert.deepEqual(
        sent.filter((r) => /\/api\/(files|search|library\/delete)$/.test(r)),
        ['POST /api/library/delete', 'POST /api/library/delete'],
        'one request for each confirmed removal, and nothing reloaded',
      );
      const onServer = await listed();
      assert.ok(!onServer.includes(removed) && onServer.includes(refused), `the server lists ${onServer}`);
    } finally {
      await stopShell(run);
    }
  });
});

// Watches a media element until it has played past `seconds`; answers what it saw.
const PLAYED = `
  const [selector, seconds, done] = arguments;
  const started = Date.now();
  (function look() {
    const m = document.querySelector(selector);
    const seen = m && { paused: m.paused, time: m.currentTime, src: m.currentSrc, error: m.error && m.error.code, ready: m.readyState };
    if ((m && !m.paused && m.currentTime >= seconds) || Date.now() - started > 15000) return done(seen);
    setTimeout(look, 100);
  })();`;

describe('video and audio in the shell', () => {
  it('the video tile has its play mark, plays in the lightbox, and its details give the duration; the voice memo plays', async () => {
    const run = await startShell();
    const { wd } = run;
    try {
      await openLibrary(wd);
      const tile = `[data-media-id="8"]`;
      await waitFor('the video tile with its thumbnail', () =>
        wd.run(`const i = document.querySelector('${tile} img'); return !!i && i.complete && i.naturalWidth > 0;`),
      );
      assert.equal(await wd.run(`return document.querySelector('${tile}').getAttribute('aria-label')`), 'VID_20240503_130512.mp4');
      assert.equal(await wd.run(`return !!document.querySelector('${tile} [data-testid="video-thumb-mark"]')`), true);
      assert.equal(await wd.run(`return !!document.querySelector('[data-media-id="1"] [data-testid="video-thumb-mark"]')`), false);

      await wd.run(`document.querySelector('${tile}').click();`);
      await waitFor('the lightbox', () => wd.run(`return !!document.querySelector('[data-testid="lightbox"]')`));
      const video = await wd.runAsync(PLAYED, ['[data-testid="lightbox"] video', 1]);
      assert.ok(video, 'the lightbox shows a video element');
      assert.equal(video.error, null, `playback error ${video.error}`);
      assert.match(video.src, /^blob:/, 'the video plays from the fetched blob');
      assert.equal(video.paused, false, JSON.stringify(video));
      assert.ok(video.time >= 1, `currentTime advanced: ${JSON.stringify(video)}`);
      const [id] = windowsNamed(TITLE, run.home);
      console.log(`screenshot: ${screenshotWindow(id, path.join(OUT, 'library-video.png'))}`);

      await wd.run(`document.querySelector('[data-testid="file-details-toggle"]').click();`);
      const details = await waitFor('the file details', () =>
        wd.run(`const p = document.querySelector('[data-testid="file-details-panel"]'); return p && /Duration/.test(p.textContent) ? p.textContent : null;`),
      );
      assert.match(details, /Duration\s*3(?!\d)/);
      assert.match(details, /VideoCodec\s*h264/);
      await wd.run(`document.querySelector('[data-testid="lightbox"] [aria-label="Close"]').click();`);
      await waitFor('the lightbox to close', async () => !(await wd.run(`return !!document.querySelector('[data-testid="lightbox"]')`)));

      await wd.run(`document.querySelector('[data-media-id="9"]').click();`);
      const audio = await wd.runAsync(PLAYED, ['[data-testid="lightbox"] audio', 0.5]);
      assert.ok(audio, 'the lightbox shows an audio element');
      assert.equal(audio.error, null, `playback error ${audio.error}`);
      assert.match(audio.src, /\/api\/media\/9\?token=/);
      assert.ok(audio.time >= 0.5 && !audio.paused, `the voice memo plays: ${JSON.stringify(audio)}`);
    } finally {
      await stopShell(run);
    }
  });
});
