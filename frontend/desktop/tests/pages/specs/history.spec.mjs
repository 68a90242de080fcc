import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { DESKTOP_VIEWPORT, createFixture, disposeFixture, freshPagePerTest, streamOpen, until } from '../lib/fixture.mjs';
import { unlistedReasons } from '../lib/language.mjs';

const rowTexts = (f) => f.page.getByTestId('session-summary-row').allTextContents();
const lastListQuery = async (f) => (await f.server.requests('/api/sync/history')).at(-1)?.search;

async function openHistory(f) {
  await f.server.control('POST', '/__control/sync-history', { action: 'sample' });
  await f.server.control('DELETE', '/__control/requests');
  await f.open('history');
  await until(async () => (await rowTexts(f)).length > 0, { what: 'history rows' });
}

const box = (f, testId) => f.page.getByTestId(testId).boundingBox();

describe('sync history and the older sync page against the reference server', () => {
  let f;

  before(async () => {
    f = await createFixture({ viewport: DESKTOP_VIEWPORT });
  });

  after(() => disposeFixture(f));
  freshPagePerTest(() => f);

  it('lists the last 7 days; 30 days adds the older session; computers disable the phone filter', async () => {
    await openHistory(f);
    assert.equal(await lastListQuery(f), '?limit=100');
    const week = await rowTexts(f);
    // the computer event started 9 days ago but happened 3 hours ago: it counts by its event
    assert.equal(week.length, 5);
    assert.match(week[1], /Sent files to Study PC.*Computer sync.*Completed.*2\.4 GB synced.*318 files/s);
    await f.page.getByTestId('sync-history-range-filter').selectOption('30d');
    assert.equal((await rowTexts(f)).length, 6);

    await until(async () => (await f.page.getByTestId('sync-history-device-filter').locator('option').count()) === 3, { what: 'phones in the filter' });
    await f.page.getByTestId('sync-history-device-filter').selectOption('d-9a41c3e7');
    await until(async () => (await lastListQuery(f)) === '?limit=100&deviceId=d-9a41c3e7', { what: 'phone request' });
    await until(async () => (await rowTexts(f)).length === 2, { what: 'the iPhone sessions' });

    await f.page.getByTestId('sync-history-kind-filter').selectOption('computer');
    await until(async () => (await lastListQuery(f)) === '?limit=100&kind=computer', { what: 'computer request' });
    assert.equal(await f.page.getByTestId('sync-history-device-filter').isDisabled(), true);
    assert.equal(await f.page.getByTestId('sync-history-device-filter').inputValue(), 'all');
    await until(async () => (await rowTexts(f)).length === 2, { what: 'computer events' });
    // computer events are plain rows: nothing to open
    assert.equal(await f.page.getByTestId('sync-history-page-list').getByRole('button').count(), 0);
  });

  it('a phone session opens its detail beside the list on a wide window and below it on a narrow one, and exports', async () => {
    await openHistory(f);
    await f.page.getByTestId('session-summary-row').first().getByRole('button').click();
    const panel = f.page.getByTestId('sync-history-detail-panel');
    await panel.waitFor();
    assert.equal(await f.text('sync-history-detail-summary'), 'Pixel 8 · Completed with failures · Network error');
    assert.match(await f.text('sync-history-attempts'), /^2 attemptsAttempt 1 · .*Attempt 2 · /);
    assert.deepEqual(await f.page.getByTestId('sync-history-failed-items').locator('li').allTextContents(), [
      'IMG_4821.HEICNetwork errorConnection reset while uploading',
      'VID_0193.MP4Unsupported media',
    ]);
    assert.equal(await f.page.getByTestId('sync-history-skipped-items').locator('li').count(), 3);

    const list = await box(f, 'sync-history-page-list');
    const wide = await box(f, 'sync-history-detail-panel');
    assert.ok(wide.x >= list.x + list.width, 'beside the list');
    assert.ok(wide.width >= 320 && wide.width <= 420, `width ${wide.width}`);
    await f.page.setViewportSize({ width: 800, height: 800 });
    const narrowList = await box(f, 'sync-history-page-list');
    const narrow = await box(f, 'sync-history-detail-panel');
    assert.ok(narrow.y >= narrowList.y + narrowList.height, 'below the list');
    await f.page.setViewportSize({ width: 1280, height: 800 });

    await f.page.getByTestId('sync-history-export').click();
    await f.page.getByTestId('sync-history-export-text').waitFor();
    const exported = JSON.parse(await f.text('sync-history-export-text'));
    assert.equal(exported.session.id, 'hs-1001');
    assert.match(await f.text('sync-history-export-text'), /^\{\n {2}"exportedAt": /);
  });

  it('a reason code the interface does not know reads "Unknown error"; its details keep the code', async () => {
    await f.server.control('POST', '/__control/sync-history', { action: 'sample' });
    await f.server.control('POST', '/__control/sync-history', unlistedReasons());
    await f.open('history');
    await until(async () => (await rowTexts(f)).length > 0, { what: 'history rows' });
    assert.match((await rowTexts(f))[0], /Completed with failuresUnknown error/);
    await f.page.getByTestId('session-summary-row').first().getByRole('button').click();
    await f.page.getByTestId('sync-history-detail-panel').waitFor();
    assert.equal(await f.text('sync-history-detail-summary'), 'Pixel 8 · Completed with failures · Unknown error (storage_full)');
    assert.equal(await f.text('sync-history-failed-items'), 'IMG_0001.HEICUnknown error (already_in_trash)');
  });

  it('a reset while a detail is open closes it and tells the user; a detail gone from the server does the same', async () => {
    await openHistory(f);
    await streamOpen(f);
    await f.page.getByTestId('session-summary-row').first().getByRole('button').click();
    await f.page.getByTestId('sync-history-detail-panel').waitFor();
    await f.server.control('POST', '/__control/sync-history', { action: 'clear' });
    await f.server.emit('debug:reset', null);
    await f.page.getByTestId('sync-history-reset-notice').waitFor();
    assert.equal(await f.text('sync-history-reset-notice'), 'Sync history was reset.');
    assert.equal(await f.page.getByTestId('sync-history-detail-panel').count(), 0);
    await f.page.getByTestId('sync-history-empty').waitFor();

    await openHistory(f);
    // The stream's opening reloads the list: let that happen before the history goes.
    await streamOpen(f);
    await f.server.control('POST', '/__control/sync-history', { action: 'clear' });
    await f.page.getByTestId('session-summary-row').first().getByRole('button').click();
    await f.page.getByTestId('sync-history-reset-notice').waitFor();
    await f.page.getByTestId('sync-history-empty').waitFor();
  });

  it('the older sync page shows the approved phones, the library count and the guide, also when the status fails', async () => {
    await f.server.control('POST', '/__control/rules', { path: '/api/sync/status', action: 'status', status: 500, body: '{"error":"engine"}', times: 1 });
    await f.open('older-sync');
    await f.page.getByTestId('sync-page').waitFor();
    // until the next status read (8 s on) the panel knows no engine
    await f.page.getByTestId('computer-sync-toggle').click();
    assert.equal(await f.text('computer-sync-engine'), 'Computer-to-computer sync engine:Not running');
    await until(async () => (await f.page.getByTestId('sync-connected-phone').count()) === 2, { what: 'approved phones' });
    assert.deepEqual(
      (await f.page.getByTestId('sync-connected-phone').allTextContents()).map((t) => t.replace(/\d{2}:\d{2}.*$/, '')),
      ['Pixel 8', 'Lena’s iPhone'],
    );
    await until(async () => (await f.text('sync-upload-count')) !== '—', { what: 'count' });
    assert.equal(await f.text('sync-upload-count'), '9');
    assert.equal(await f.text('sync-upload-count-label'), 'photos and videos in your library');
    await f.page.getByTestId('sync-guide-toggle').click();
    assert.equal(await f.page.getByTestId('sync-guide-steps').locator('li').count(), 5);
    assert.ok((await f.page.getByTestId('sync-guide-steps').locator('strong').count()) >= 5);
  });

  it('the older sync page carries the reduced computer sync panel: its texts, a restore after reset, and an unnamed computer added', async () => {
    const NEW_PEER = 'ABCDEFG-HIJKLMN-OPQRSTU-VWXYZ23-4567ABC-DEFGHIJ-KLMNOPQ-RSTUVWX';
    await f.server.control('POST', '/__control/computer-sync', {
      reset: true,
      role: 'replica',
      computerSyncPausedAfterReset: true,
      localChanges: [{ name: 'DCIM/edited.jpg', size: 2048 }],
    });
    await f.server.control('DELETE', '/__control/requests');
    await f.open('older-sync');
    await f.page.getByRole('button', { name: /^Computer Sync/ }).click();
    await until(async () => (await f.text('computer-sync-engine')) === 'Computer-to-computer sync engine:Running', { what: 'engine running' });
    assert.equal(await f.text('computer-sync-toggle'), 'Computer Syncoptional');
    assert.equal(await f.text('computer-sync-description'), 'Sync files between two computers over Wi-Fi. Not needed for phone sync.');
    assert.equal(await f.text('computer-sync-folder-state'), 'Up to date');
    assert.deepEqual(await f.page.getByTestId('computer-sync-folder').locator('dt').allTextContents(), ['On this computer', 'Total files', 'To sync']);
    assert.equal(await f.page.getByText('Paired computers', { exact: true }).count(), 1);
    // a Backup Copy, yet no role box, no promotion and no local changes here
    for (const id of ['computer-sync-role', 'promotion-area', 'local-changes-box']) assert.equal(await f.page.getByTestId(id).count(), 0, id);
    assert.equal((await f.server.requests('/api/sync/local-changes')).length, 0);

    const reset = f.page.getByTestId('computer-sync-post-reset');
    assert.match(await reset.textContent(), /Paired computers keep their copies until you choose to restore or reconnect\.Restore from paired computer$/);
    await reset.getByRole('button', { name: 'Restore from paired computer' }).click();
    await until(async () => (await reset.count()) === 0, { what: 'post-reset box gone' });

    await f.page.getByTestId('add-computer-id').fill(NEW_PEER.toLowerCase());
    await f.page.getByRole('button', { name: 'Add', exact: true }).click();
    const rows = f.page.getByTestId('paired-computer-row');
    await until(async () => (await rows.count()) === 2, { what: 'second computer listed' });
    assert.match(await rows.nth(1).textContent(), /^Desktop Device/);
    const added = (await f.server.requests('/api/sync/devices')).filter((r) => r.method === 'POST');
    assert.equal(added.length, 1);
    await f.server.control('POST', '/__control/computer-sync', { reset: true });
  });
});
