import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { createFixture, disposeFixture, focusOn, freshPagePerTest, until } from '../lib/fixture.mjs';

const OWN = 'MFRGGZD-FMZTGQ3-LMNZXG6-3TPJ2XK-5DXOZ3H-ELMNOP2-QRSTUV3-WXYZAB4';
const NEW_PEER = 'ABCDEFG-HIJKLMN-OPQRSTU-VWXYZ23-4567ABC-DEFGHIJ-KLMNOPQ-RSTUVWX';

describe('devices page against the reference server', () => {
  let f;
  const computerSync = (patch) => f.server.control('POST', '/__control/computer-sync', patch);

  before(async () => {
    f = await createFixture();
  });

  beforeEach(async () => {
    await computerSync({ reset: true });
  });

  after(() => disposeFixture(f));
  freshPagePerTest(() => f);

  const card = (name) => f.page.getByTestId('phone-card').filter({ hasText: name });

  it('lists the phones; a display name another phone uses is refused, a new one is saved', async () => {
    await f.open('devices');
    await card('Pixel 8').waitFor();
    assert.match(await card('Pixel 8').getByTestId('phone-status').textContent(), /^Last seen .+ · 6 files synced · since Mar 5$/);
    assert.equal(await f.page.getByTestId('phone-card').count(), 2);

    await card('Pixel 8').getByRole('button', { name: 'Add display name' }).click();
    const input = f.page.getByTestId('phone-alias-input');
    await input.fill('  LENA’S  iphone');
    await input.press('Enter');
    await until(async () => (await f.page.getByTestId('phone-error').count()) === 1, { what: 'duplicate error' });
    assert.equal(await f.text('phone-error'), 'Display name already used by another active device.');

    await input.fill('Work Pixel');
    await f.page.getByRole('button', { name: 'Save' }).click();
    const renamed = card('Work Pixel');
    await renamed.waitFor();
    assert.equal(await renamed.getByText('Device name: Pixel 8').count(), 1);
    assert.equal(await f.page.getByTestId('phone-alias-input').count(), 0);
    const patch = (await f.server.requests('/api/devices/d-5f2c81a0')).filter((r) => r.method === 'PATCH');
    assert.ok(patch.at(-1).token && patch.at(-1).nonce);
  });

  it('keys alone: Enter twice on auto-allow sends one change and the button keeps the focus; a saved name hands it to its button', async () => {
    await f.open('devices');
    const phone = f.page.getByTestId('phone-card').first();
    await phone.waitFor();
    const id = await phone.getAttribute('data-phone-id');
    const patches = async () => (await f.server.requests(`/api/devices/${id}`)).filter((r) => r.method === 'PATCH').length;
    const hasFocus = (locator) => locator.evaluate((el) => el === document.activeElement);
    const toggle = phone.getByRole('button', { name: /auto-allow$/ });
    const was = await toggle.textContent();
    const sent = await patches();
    await f.server.control('POST', '/__control/rules', { path: `/api/devices/${id}`, method: 'PATCH', action: 'delay', ms: 1_500, times: 1 });

    await focusOn(toggle);
    await f.page.keyboard.press('Enter');
    await until(async () => (await toggle.getAttribute('aria-disabled')) === 'true', { what: 'busy toggle' });
    await f.page.keyboard.press('Enter');
    assert.equal(await hasFocus(toggle), true);
    await until(async () => (await toggle.getAttribute('aria-disabled')) === 'false', { what: 'toggle back' });
    assert.notEqual(await toggle.textContent(), was);
    assert.equal(await hasFocus(toggle), true);
    assert.equal(await patches(), sent + 1);

    await phone.getByRole('button', { name: /display name$/ }).first().click();
    await f.page.getByTestId('phone-alias-input').fill('Desk phone');
    await f.page.keyboard.press('Enter');
    await f.page.getByTestId('phone-alias-input').waitFor({ state: 'detached' });
    assert.equal(await hasFocus(phone.getByRole('button', { name: 'Edit display name' })), true);
  });

  it('computer sync: the grouped id, the paired computer, adding one by a lower-case id and removing it', async () => {
    await f.open('devices');
    const section = f.page.getByTestId('devices-computers-section');
    await section.getByRole('button', { name: 'Computer Sync' }).click();
    await until(async () => (await f.text('computer-sync-device-id')) === OWN, { what: 'device id' });
    assert.equal(await f.text('computer-sync-folder-state'), 'Up to date');
    const rows = f.page.getByTestId('paired-computer-row');
    assert.match(await rows.first().textContent(), /Studio Backup\s*Up to date/);

    await f.page.getByTestId('add-computer-id').fill(NEW_PEER.toLowerCase());
    await f.page.getByTestId('add-computer-name').fill('Work Laptop');
    await f.page.getByRole('button', { name: 'Add', exact: true }).click();
    await until(async () => (await rows.count()) === 2, { what: 'second computer listed' });
    assert.match(await rows.nth(1).textContent(), /Work Laptop/);
    assert.equal(await f.page.getByTestId('add-computer-id').inputValue(), '');

    f.shell.answer('host:dialog:message', () => true); // the user confirms
    await rows.nth(1).getByRole('button', { name: 'Remove' }).click();
    await until(async () => (await rows.count()) === 1, { what: 'computer removed' });
    const removed = await f.server.requests(`/api/sync/devices/${NEW_PEER}`);
    assert.equal(removed.filter((r) => r.method === 'DELETE').length, 1);
  });

  it('a Backup Copy: no phone connect box, promotion waits for sync, local changes that cannot all be removed', async () => {
    await computerSync({
      role: 'replica',
      peerRole: 'primary',
      folder: { state: 'syncing', localFiles: 100, globalFiles: 112, needFiles: 12, needBytes: 2_500_000, errors: 0 },
      localChanges: [
        { name: 'DCIM/edited.jpg', size: 2048 },
        { name: 'DCIM/locked.mov', size: 3_145_728 },
      ],
      stuck: ['DCIM/locked.mov'],
    });
    await f.open('devices');
    await f.page.getByTestId('phone-sync-primary-only').waitFor();
    assert.equal(await f.page.getByTestId('connect-box').count(), 0);

    await f.page.getByRole('button', { name: 'Computer Sync' }).click();
    assert.equal(await f.text('computer-sync-folder-detail'), '12 files remaining · 2.5 MB');
    await f.page.getByRole('button', { name: 'Make this computer Primary' }).click();
    await f.page.getByTestId('promotion-blocked').waitFor();
    assert.equal(
      await f.text('promotion-blocked'),
      'This computer is still syncing (12 files remaining) — wait for it to catch up before promoting it to Primary.',
    );

    assert.equal(await f.text('local-changes-count'), '2 items on this computer differ from Primary');
    assert.match(await f.text('local-changes-list'), /DCIM\/locked\.mov\s*3\.0 MB/);
    await f.page.getByRole('button', { name: 'Remove these items from this computer' }).click();
    await f.page.getByRole('button', { name: 'Delete permanently' }).click();
    await until(async () => (await f.page.getByTestId('local-changes-error').count()) === 1, { what: 'partial failure' });
    assert.equal(
      await f.text('local-changes-error'),
      "Removed most items, but couldn't remove: DCIM/locked.mov. Try again or handle them manually.",
    );
    await until(async () => (await f.text('local-changes-count')) === '1 item on this computer differs from Primary', { what: 're-read' });
  });
});
