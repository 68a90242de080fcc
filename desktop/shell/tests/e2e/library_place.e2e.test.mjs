// The library keeps the user's place in the real shell: a file arriving while
// the lightbox is open reloads the grid in place when the lightbox closes, and
// an arrival already handled reloads nothing.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { control, frameSettled, requestsTo, startShell, stopShell, waitFor } from './harness.mjs';

const LIST = '/api/files';
const PAGE = 50;

describe('the library keeps its place in the shell', { timeout: 180000 }, () => {
  let run;
  let wd;
  const scroller = '[data-testid="library-scroll"]';
  const tiles = () => wd.run(`return [...document.querySelectorAll('[data-media-id]')].map((e) => Number(e.dataset.mediaId))`);
  const place = () => wd.run(`const el = document.querySelector('${scroller}'); return { top: el.scrollTop, height: el.scrollHeight };`);
  const lightboxOpen = () => wd.run(`return document.querySelector('[data-testid="lightbox"]') !== null`);
  // The grid's list requests: a page of 50 at an offset, or the loaded rows again from 0.
  const lists = async () =>
    (await requestsTo(run.home, LIST))
      .filter((r) => r.path === LIST)
      .map((r) => Object.fromEntries(new URLSearchParams(r.search)))
      .filter((q) => q.needsAttention !== 'true' && q.mediaType !== 'audio');

  async function scrollToEnd() {
    const asked = (await lists()).length;
    await wd.run(`const el = document.querySelector('${scroller}'); el.scrollTo(0, el.scrollHeight);`);
    await waitFor('the next page', async () => (await lists()).length > asked && (await wd.text('[data-testid="load-more-sentinel"]')) === '');
  }

  // Views a file and closes the lightbox again; answers where the grid was meanwhile.
  async function viewAndClose(id, whileOpen) {
    await wd.click(`[data-media-id="${id}"]`);
    await waitFor('the lightbox', lightboxOpen);
    const under = await place();
    await whileOpen();
    await wd.press('\uE00C');
    await waitFor('the lightbox to close', async () => !(await lightboxOpen()));
    return under;
  }

  before(async () => {
    run = await startShell({ TOVRIN_REFERENCE_CONTROL: '1', TOVRIN_REFERENCE_SYNTHETIC_FILES: '400' });
    wd = run.wd;
    await frameSettled(run);
    await wd.click('[data-testid="nav-library"]');
    await waitFor('the first page', async () => (await wd.text('[data-testid="library-counter"]')) === '409 files', { timeoutMs: 20000 });
    await waitFor('the event stream', async () => (await control(run.home, 'POST', '/__control/emit', { event: 'e2e:noop' })).delivered >= 1);
  });

  after(async () => {
    if (run) await stopShell(run);
  });

  it('a file arriving while the lightbox is open: on close the loaded rows come again in one request and the grid stays where it was', async () => {
    for (let i = 0; i < 3; i++) await scrollToEnd();
    const loaded = Math.max(...(await lists()).map((q) => Number(q.offset) + Number(q.limit)));
    assert.equal(loaded, 4 * PAGE);
    await wd.run(`const el = document.querySelector('${scroller}'); el.scrollTo(0, el.scrollHeight - el.clientHeight * 3);`);
    const ids = await tiles();
    const viewed = ids[Math.floor(ids.length / 2)];
    await control(run.home, 'DELETE', '/__control/requests');
    const before = await viewAndClose(viewed, () => control(run.home, 'POST', '/__control/emit', { event: 'file:ready', data: { fileId: viewed } }));
    await waitFor('the reload in place', async () => (await lists()).some((q) => q.offset === '0'));
    assert.deepEqual(
      (await lists()).map((q) => [q.offset, q.limit]),
      [['0', String(loaded)]],
    );
    await waitFor('the grid after the reload', async () => (await tiles()).includes(viewed));
    assert.deepEqual(await place(), before);
  });

  it('closing the lightbox after an arrival already handled reloads nothing', async () => {
    const ids = await tiles();
    await control(run.home, 'DELETE', '/__control/requests');
    await viewAndClose(ids[Math.floor(ids.length / 2)], async () => {});
    // The next page comes after the close; a reload on close would come before it.
    await scrollToEnd();
    assert.deepEqual(
      (await lists()).map((q) => q.offset),
      [String(4 * PAGE)],
    );
  });
});
