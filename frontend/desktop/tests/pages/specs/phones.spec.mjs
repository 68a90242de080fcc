import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { createFixture, disposeFixture, focusOn, freshPagePerTest, streamOpen, until } from '../lib/fixture.mjs';

const PIXEL = 'd-5f2c81a0'; // sample phone "Pixel 8" with 5 uploads

const transfer = (f, body) => f.server.control('POST', '/__control/phone/transfer', { deviceId: PIXEL, ...body });
const pair = (f, deviceName) => f.server.control('POST', '/__control/phone/pair', { deviceName });
const devices = async (f) => (await f.server.control('GET', '/api/devices')).devices;

describe('phones against the reference server', () => {
  let f;

  before(async () => {
    f = await createFixture();
  });

  after(() => disposeFixture(f));
  freshPagePerTest(() => f);

  it('a phone asks to pair while the Library page is open and is approved from the dialog', async () => {
    await f.open('phones-library');
    await streamOpen(f);
    const { requestId } = await pair(f, 'Galaxy S24');
    const dialog = f.page.getByTestId('pair-request-dialog');
    await dialog.waitFor();
    assert.match(await f.text('pair-request-description'), /^Galaxy S24 is asking for permission to sync photos/);
    assert.equal(await f.text('harness-location'), '/library');
    await f.page.getByTestId('pair-always-allow').check();
    await f.page.getByTestId('pair-allow').click();
    await dialog.waitFor({ state: 'detached' });
    const approved = (await devices(f)).find((d) => d.deviceName === 'Galaxy S24');
    assert.ok(approved, 'the phone is paired');
    assert.equal(approved.alwaysAllow, true);
    const approve = (await f.server.requests('/api/pair/approve'))[0];
    assert.ok(approve.nonce && approve.token);
    // No earlier phone of that name or kind: no merge offer. The offer is decided
    // before the device list is read again, so wait for the phone in that list.
    await until(async () => (await f.text('harness-devices')).includes('Galaxy S24'), { what: 'the new phone in the device list' });
    assert.equal(await f.page.getByTestId('merge-device-dialog').count(), 0);
    const status = await fetch(`${f.server.base}/api/pair/status?requestId=${requestId}`).then((r) => r.json());
    assert.equal(status.status, 'approved');
  });

  it('a phone asks to pair while the user types in the search: the dialog opens on its heading, and the typed words grant nothing', async () => {
    await f.server.control('DELETE', '/__control/requests');
    await f.open('phones-library');
    await streamOpen(f);
    const field = f.page.getByTestId('harness-search');
    await focusOn(field);
    await f.page.keyboard.type('red ');
    await pair(f, 'Nokia X');
    const dialog = f.page.getByTestId('pair-request-dialog');
    await dialog.waitFor();
    await f.page.keyboard.type(' and blue ');
    assert.equal(await f.page.evaluate(() => document.activeElement?.id), 'pair-request-title', 'the focus on the heading');
    assert.equal(await f.page.getByTestId('pair-always-allow').isChecked(), false, 'Always allow left unticked');
    const answers = [...(await f.server.requests('/api/pair/approve')), ...(await f.server.requests('/api/pair/reject'))];
    assert.deepEqual(answers, [], 'nothing answered');
    // Tab goes on to the dialog's controls; answered, the focus is back in the field.
    await f.page.keyboard.press('Tab');
    assert.equal(await f.page.evaluate(() => document.activeElement?.getAttribute('data-testid')), 'pair-always-allow');
    await f.page.getByTestId('pair-reject').click();
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await field.evaluate((el) => document.activeElement === el), true, 'back in the search field');
  });

  it('a re-paired phone offers the merge dialog, and merging folds it into the saved device', async () => {
    await f.open('phones-library');
    await streamOpen(f);
    await pair(f, 'Pixel 8');
    await f.page.getByTestId('pair-allow').click();
    const merge = f.page.getByTestId('merge-device-dialog');
    await merge.waitFor();
    assert.equal(
      await f.text('merge-device-description'),
      'A device named "Pixel 8" was just connected. You already have a device with that name that uploaded 6 photos.',
    );
    const before = (await devices(f)).filter((d) => d.deviceName === 'Pixel 8').length;
    assert.equal(before, 2);
    await f.page.getByTestId('merge-use-saved').click();
    await merge.waitFor({ state: 'detached' });
    await until(async () => (await devices(f)).filter((d) => d.deviceName === 'Pixel 8').length === 1, { what: 'merged' });
    assert.equal(await f.page.getByTestId('pairing-notice').count(), 0, 'a successful merge shows no error');
  });

  it('a refused merge is told to the user', async () => {
    await f.open('phones-library');
    await streamOpen(f);
    await pair(f, 'Pixel 8');
    await f.page.getByTestId('pair-allow').click();
    await f.page.getByTestId('merge-device-dialog').waitFor();
    await f.server.control('POST', '/__control/rules', { path: '/api/devices/', prefix: true, method: 'POST', action: 'status', status: 500, body: '{"error":"folder move failed"}', times: 1 });
    await f.page.getByTestId('merge-use-saved').click();
    await until(async () => (await f.page.getByTestId('pairing-notice').count()) === 1, { what: 'merge failure notice' });
    assert.equal(await f.text('pairing-notice'), "Couldn't merge the devices: folder move failed. Both devices were kept.");
  });

  it('a transfer shows live progress with speed and time left, then pause, resume and done on the dashboard', async () => {
    await f.open('phones-activity');
    await f.page.getByTestId('activity-page').waitFor();
    await streamOpen(f);
    const card = f.page.locator(`[data-testid="device-card"][data-device-id="${PIXEL}"]`);

    await transfer(f, { action: 'start', filesTotal: 10, bytesTotal: 10_000_000 });
    await transfer(f, { action: 'progress', files: 2, bytes: 1_000_000 });
    await new Promise((r) => setTimeout(r, 1_200));
    await transfer(f, { action: 'progress', files: 4, bytes: 3_000_000 });
    await until(async () => /\/s · about \d+ min left|\/s · less than 1 min left/.test(await card.getByTestId('device-card-bytes').textContent()), {
      what: 'speed and time left',
    });
    assert.equal(await card.getAttribute('data-state'), 'sending');
    assert.equal((await card.getByTestId('device-card-files').textContent()).trim(), 'Receiving  5 of 10 files');
    assert.equal(await card.getByTestId('device-card-status').textContent(), 'Syncing now');
    assert.equal(await f.text('recent-files-section').then((t) => t.includes('Recent files will appear after syncing finishes.')), true);

    await transfer(f, { action: 'pause' });
    await until(async () => (await card.getAttribute('data-state')) === 'paused', { what: 'paused' });
    assert.equal(await card.getByTestId('device-card-files').textContent(), 'Paused · 4 / 10 files');
    assert.doesNotMatch(await card.getByTestId('device-card-bytes').textContent(), /\/s/);

    await transfer(f, { action: 'resume' });
    await until(async () => (await card.getAttribute('data-state')) === 'sending', { what: 'resumed' });
    await transfer(f, { action: 'progress', files: 10, bytes: 10_000_000 });
    await transfer(f, { action: 'done' });
    await until(async () => (await card.getByTestId('device-card-status').count()) === 1 && (await card.getByTestId('device-card-status').textContent()) === 'Sync complete', {
      what: 'sync complete',
    });
    await until(async () => (await f.page.getByTestId('recent-tile').count()) > 0, { what: 'recent files' });
    await until(async () => (await f.page.getByTestId('session-summary-row').count()) === 1, { what: 'recent sync row' });
    assert.match(await f.page.getByTestId('session-summary-row').textContent(), /Pixel 8.*Phone sync.*Completed.*10 uploaded/s);
    assert.match(await f.text('library-file-count'), /^19 files$/);
    // the finished entry goes 10 s after done; the card returns to presence
    await until(async () => (await card.getAttribute('data-state')) === 'idle', { timeout: 15_000, what: 'idle again' });
  });

  /** The dashboard with the files of the transfer above in its recent files. */
  async function openRecentFiles() {
    await f.open('phones-activity');
    await f.page.getByTestId('activity-page').waitFor();
    await streamOpen(f);
  }

  it('the recent viewer opens a file and steps with the keyboard', async () => {
    await openRecentFiles();
    await f.page.getByTestId('recent-tile').first().click();
    await f.page.getByTestId('recent-viewer-image').waitFor();
    assert.match(await f.text('recent-viewer-position'), /^1 \/ \d+$/);
    await f.page.keyboard.press('ArrowLeft');
    assert.match(await f.text('recent-viewer-position'), /^1 \//);
    await f.page.keyboard.press('ArrowRight');
    assert.match(await f.text('recent-viewer-position'), /^2 \//);
    await f.page.keyboard.press('Escape');
    await f.page.getByTestId('recent-file-viewer').waitFor({ state: 'detached' });
  });

  it('a phone asking to pair is seen over the open recent-file viewer', async () => {
    await openRecentFiles();
    await f.page.getByTestId('recent-tile').first().click();
    await f.page.getByTestId('recent-viewer-image').waitFor();
    await pair(f, 'Moto G');
    const allow = f.page.getByTestId('pair-allow');
    await allow.waitFor();
    // What the user would click at the button's middle is the button itself, not the viewer.
    const onTop = await allow.evaluate((el) => {
      const r = el.getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return hit !== null && el.contains(hit);
    });
    assert.equal(onTop, true, 'the pairing dialog is above the viewer');
    await allow.click({ timeout: 5_000 });
    await f.page.getByTestId('pair-request-dialog').waitFor({ state: 'detached' });
    await f.page.keyboard.press('Escape');
    await f.page.getByTestId('recent-file-viewer').waitFor({ state: 'detached' });
  });

  it('the QR dialog without a local address says so and shows no image', async () => {
    await f.server.control('POST', '/__control/status', { localIp: null });
    await f.open('phones-checklist');
    await f.page.getByTestId('checklist-show-qr').click();
    await f.page.getByTestId('connect-qr-error').waitFor();
    assert.equal(await f.text('connect-qr-error'), "IP address not available. Make sure you're connected to Wi-Fi.");
    assert.equal(await f.page.getByTestId('connect-qr-image').count(), 0);
  });

  it('with a local address the QR dialog shows the image and the address', async () => {
    await f.server.control('POST', '/__control/status', { localIp: '192.168.50.7' });
    await f.open('phones-checklist');
    await f.page.getByTestId('checklist-show-qr').click();
    await f.page.getByTestId('connect-qr-image').waitFor();
    assert.equal(await f.text('connect-qr-address'), `http://192.168.50.7:${f.server.port}`);
  });
});
