import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { APP_DIST, createFixture, disposeFixture, focusOn, freshPagePerTest, until } from '../lib/fixture.mjs';

// Failures with long reasons, as the frame keeps them for the session (what a reload brings back).
const JOBS = ['computerSyncResume', 'reindexLibrary', 'rebuildThumbnails', 'captions', 'cityNames', 'regroupFaces'];
const LONG = 'the server could not finish the work because the library database was locked by another process for longer than it waits';
const failures = (n) =>
  JOBS.slice(0, n).map((job, i) => ({
    said: { failed: { key: `common:work.${job}` }, reason: { text: `${LONG} (${i + 1})` } },
    job: { key: `common:work.${job}` },
    failed: true,
  }));

async function openWithNotices(f, route, count) {
  await f.page.goto(`${f.origin}/`);
  await f.page.evaluate((kept) => {
    localStorage.setItem('tovrin_language', 'en');
    sessionStorage.setItem('tovrin.notices.v1', JSON.stringify(kept));
  }, failures(count));
  await f.page.goto(`${f.origin}${route}`);
  await f.page.getByTestId('app-shell').waitFor({ timeout: 20_000 });
  await until(async () => (await f.page.getByTestId('app-notice').count()) === count, { what: `${count} notices` });
}

/** What the pointer meets at the centre of the control, once the page has scrolled it into view. */
function hitAtCentre(locator) {
  return locator.evaluate((el) => {
    el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    const r = el.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return hit === el || el.contains(hit) ? 'the control' : (hit?.closest('[data-testid]')?.getAttribute('data-testid') ?? hit?.tagName ?? 'nothing');
  });
}

describe('the frame\'s notices leave the page usable', () => {
  let f;

  before(async () => {
    f = await createFixture({ root: APP_DIST });
  });

  after(() => disposeFixture(f));
  freshPagePerTest(() => f);

  const CASES = [
    { size: { width: 1280, height: 800 }, route: '/chat', controls: ['chat-send', 'chat-input'], count: 1 },
    { size: { width: 1280, height: 800 }, route: '/settings?tab=models', controls: ['tier3-toggle'], count: 1 },
    { size: { width: 1024, height: 680 }, route: '/library', controls: ['select-mode', 'library-tools'], count: 6 },
    { size: { width: 1024, height: 680 }, route: '/chat', controls: ['chat-send'], count: 6 },
  ];
  for (const { size, route, controls, count } of CASES) {
    it(`at ${size.width}×${size.height}, ${count} notice(s) on ${route} cover none of ${controls.join(', ')}`, async () => {
      await f.page.setViewportSize(size);
      await openWithNotices(f, route, count);
      for (const id of controls) {
        const control = f.page.getByTestId(id);
        await control.waitFor({ timeout: 20_000 });
        assert.equal(await hitAtCentre(control), 'the control', `${id} at ${size.width}×${size.height}`);
      }
    });
  }

  it('five long failures stay within the window: the oldest and every ✕ are reached with Tab and can be pressed, and Dismiss all empties the list', async () => {
    await f.page.setViewportSize({ width: 1024, height: 680 });
    await openWithNotices(f, '/library', 5);
    const list = await f.page.getByTestId('app-notices').boundingBox();
    assert.ok(list.y >= 0 && list.y + list.height <= 680, `the list lies within the window: ${JSON.stringify(list)}`);
    const buttons = f.page.locator('[data-notice-dismiss]');
    // The newest is in view when the page opens.
    assert.equal(await hitAtCentre(buttons.nth(4)), 'the control');
    await focusOn(buttons.nth(0));
    for (let i = 0; i < 5; i++) {
      const focused = f.page.locator(':focus');
      assert.equal(await focused.getAttribute('data-notice-dismiss'), await buttons.nth(i).getAttribute('data-notice-dismiss'));
      const box = await focused.boundingBox();
      assert.ok(box.y >= 0 && box.y + box.height <= 680, `✕ ${i + 1} in the window: ${JSON.stringify(box)}`);
      assert.equal(await hitAtCentre(focused), 'the control', `✕ ${i + 1} can be pressed`);
      await f.page.keyboard.press('Tab');
    }
    assert.equal(await f.page.locator(':focus').getAttribute('data-testid'), 'app-notices-dismiss-all');
    await f.page.keyboard.press('Enter');
    await until(async () => (await f.page.getByTestId('app-notice').count()) === 0, { what: 'every notice gone' });
    assert.notEqual(await f.page.evaluate(() => document.activeElement?.tagName), 'BODY');
  });

  it('a notice the user has not dismissed comes back after a reload of the page', async () => {
    await f.page.setViewportSize({ width: 1280, height: 800 });
    await f.page.goto(`${f.origin}/`);
    await f.page.evaluate(() => localStorage.setItem('tovrin_language', 'en'));
    await f.page.goto(`${f.origin}/settings?tab=indexing`);
    await f.page.getByTestId('app-shell').waitFor({ timeout: 20_000 });
    await f.server.control('POST', '/__control/rules', { path: '/api/ingestion/regen-thumbs', method: 'POST', action: 'delay', ms: 2_000, times: 1 });
    f.shell.answer('host:dialog:message', (args) => args.buttons === 'okCancel');
    await f.page.getByTestId('action-rebuild-thumbs').click();
    await until(async () => (await f.server.requests('/api/ingestion/regen-thumbs')).length === 1, { what: 'the rebuild sent' });
    await f.page.getByTestId('nav-library').click();
    const notice = f.page.getByTestId('app-notice');
    await notice.waitFor({ timeout: 20_000 });
    // Held by the pointer, so the success waits for the reload.
    await notice.hover();
    const before = await notice.textContent();
    await f.page.reload();
    await f.page.getByTestId('app-shell').waitFor({ timeout: 20_000 });
    await notice.waitFor({ timeout: 20_000 });
    assert.equal(await notice.textContent(), before);
    assert.match(before, /Rebuilding all thumbnails/);
  });
});
