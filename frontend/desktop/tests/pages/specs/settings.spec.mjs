import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { createFixture, disposeFixture, focusOn, freshPagePerTest, until, untilInView } from '../lib/fixture.mjs';
import { NO_HANDLER } from '../lib/shell-double.mjs';

/** A port of the sync-port range, not the default, that nothing listens on now. */
async function freeSyncPort() {
  for (let port = 7827; port <= 7836; port++) {
    const free = await new Promise((resolve) => {
      const probe = createServer()
        .once('error', () => resolve(false))
        .listen(port, '127.0.0.1', () => probe.close(() => resolve(true)));
    });
    if (free) return port;
  }
  throw new Error('every port of 7827-7836 is taken');
}

describe('settings against the reference server', () => {
  let f;

  before(async () => {
    f = await createFixture();
  });

  after(() => disposeFixture(f));
  freshPagePerTest(() => f);

  const tab = (id) => f.page.getByTestId(`settings-tab-${id}`);
  const selected = async (id) => (await tab(id).getAttribute('aria-selected')) === 'true';

  it('a deep link selects its tab and scrolls the linked element into view once it shows', async () => {
    await f.open('settings?tab=storage');
    await until(() => selected('storage'), { what: 'tab storage selected' });
    await tab('indexing').click();
    await f.page.getByTestId('indexing-open-models').click();
    await until(() => selected('models'), { what: 'tab models selected' });
    await until(async () => /^\/settings\?tab=models&scrollTo=load-model&_t=\d+$/.test(await f.text('harness-location')), { what: 'the deep link in the address' });
    const heading = f.page.locator('#load-model');
    await untilInView(f, heading, 'the model heading in view');
    // Clicking a tab and then the same link again selects the linked tab again.
    await tab('about').click();
    await until(() => selected('about'), { what: 'tab about selected' });
    await f.page.getByTestId('link-connection').click();
    await until(() => selected('connection'), { what: 'tab connection selected' });
    await tab('about').click();
    await until(() => selected('about'), { what: 'tab about selected' });
    await f.page.getByTestId('link-connection').click();
    await until(() => selected('connection'), { what: 'tab connection selected' });
  });

  it('moves the sync folder: confirms, restarts the server and shows the new folder', async () => {
    const target = join(f.server.dataDir, 'Moved Library');
    f.shell.answer('host:dialog:open', () => target);
    await f.open('settings?tab=storage');
    const primary = f.page.getByTestId('folder-primary');
    await primary.waitFor();
    const oldPid = f.server.child.pid;
    await f.page.getByRole('button', { name: 'Change…' }).click();
    const dialog = f.page.getByRole('dialog');
    await dialog.waitFor();
    assert.equal(await f.text('switch-path'), target);
    assert.equal(await f.text('switch-sibling-note'), `Trash and Exports folders will be created at ${f.server.dataDir}`);
    assert.match(await f.text('switch-warning'), /Your library has 9 synced files at the current location\./);
    await f.page.getByRole('button', { name: 'Switch folder' }).click();
    await until(async () => (await primary.textContent())?.includes(target), { what: 'the new sync folder', timeout: 20_000 });
    assert.notEqual(f.server.child.pid, oldPid, 'the server was restarted');
    assert.ok(f.shell.names().includes('restart_backend'));
    assert.equal(await f.page.getByTestId('restart-overlay').count(), 0);
    assert.equal(await f.page.getByTestId('restart-failed').count(), 0);
    // The choice outlived the restart on the server side.
    assert.equal((await f.server.control('GET', '/api/settings/media-root')).mediaRoot, target);
    // The old default is one click away again.
    assert.equal(await f.page.getByRole('button', { name: 'Reset to default' }).isEnabled(), true);
    f.shell.answer('host:dialog:open', () => null);
  });

  it('adds, pauses after asking, and removes a watched folder', async () => {
    const trips = join(f.server.dataDir, 'Trips');
    mkdirSync(trips, { recursive: true });
    await f.open('settings?tab=storage');
    await f.page.getByTestId('folder-primary').waitFor();
    const before = await f.page.getByTestId('folder-row').count();
    await f.page.getByTestId('add-folder-path').fill(trips);
    await f.page.getByRole('button', { name: 'Add', exact: true }).click();
    const row = f.page.getByTestId('folder-row').filter({ hasText: trips });
    await row.waitFor();
    assert.equal(await f.page.getByTestId('folder-row').count(), before + 1);

    await row.getByRole('button', { name: 'Pause' }).click();
    await row.getByText('Pause Trips?').waitFor();
    await row.getByRole('alertdialog').getByRole('button', { name: 'Pause' }).click();
    await row.getByRole('button', { name: 'Resume' }).waitFor();

    await row.getByRole('button', { name: 'Remove' }).click();
    await row.getByRole('alertdialog').getByRole('button', { name: 'Remove' }).click();
    await row.waitFor({ state: 'detached' });

    // A path the server refuses: its text, without the status prefix.
    await f.page.getByTestId('add-folder-path').fill(join(f.server.dataDir, 'missing'));
    await f.page.getByRole('button', { name: 'Add', exact: true }).click();
    await f.page.getByTestId('storage-error').waitFor();
    assert.doesNotMatch(await f.text('storage-error'), /^API error/);
    assert.match(await f.text('storage-error'), /Folder does not exist/);
  });

  it('a clicked folder path opens; a folder removed meanwhile or a desktop without a file manager is said under that path', async () => {
    const hikes = join(f.server.dataDir, 'Hikes');
    mkdirSync(hikes, { recursive: true });
    await f.open('settings?tab=storage');
    const primary = f.page.getByTestId('folder-primary');
    await primary.waitFor();
    await f.page.getByTestId('add-folder-path').fill(hikes);
    await f.page.getByRole('button', { name: 'Add', exact: true }).click();
    const row = f.page.getByTestId('folder-row').filter({ hasText: hikes });
    await row.waitFor();

    await row.getByRole('button', { name: hikes }).click();
    await until(() => f.shell.opened.includes(hikes), { what: 'the folder handed to the file manager' });
    assert.equal(await f.page.getByTestId('open-folder-failed').count(), 0);

    rmSync(hikes, { recursive: true });
    await row.getByRole('button', { name: hikes }).click();
    await row.getByTestId('open-folder-failed').waitFor();
    assert.equal(await row.getByTestId('open-folder-failed').textContent(), `Could not open the folder: Folder does not exist: ${hikes}`);

    f.shell.desktopHasHandler = false;
    const primaryPath = (await primary.getByRole('button', { name: /\// }).first().textContent()).trim();
    mkdirSync(primaryPath, { recursive: true }); // an earlier test may have moved it to a new folder
    await primary.getByRole('button', { name: primaryPath }).click();
    await primary.getByTestId('open-folder-failed').waitFor();
    assert.equal(
      await primary.getByTestId('open-folder-failed').textContent(),
      `Could not open the folder: Failed to open folder ${primaryPath}: ${NO_HANDLER}`,
    );
    assert.equal(await f.page.getByTestId('open-folder-failed').count(), 1, 'only the last click\'s failure shows');
  });

  it('connection: saves a port, asks for a restart, and keeps the beacon choice', async () => {
    await f.open('settings?tab=connection');
    await f.page.getByTestId('lan-policy').waitFor();
    await until(async () => (await f.page.getByTestId('lan-policy').getAttribute('data-state')) === 'verified', { what: 'verified LAN policy' });

    await f.page.getByRole('button', { name: 'Change port' }).click();
    await f.page.locator('#sync-port-input').fill('9999');
    await f.page.getByRole('button', { name: 'Save port' }).click();
    await f.page.getByTestId('sync-port-error').waitFor();
    assert.match(await f.text('sync-port-error'), /Port must be a whole number from 7826 to 7836/);
    const firstPort = f.server.port;
    const chosen = await freeSyncPort();
    await f.page.locator('#sync-port-input').fill(String(chosen));
    await f.page.getByRole('button', { name: 'Save port' }).click();
    await f.page.getByTestId('sync-port-restart').waitFor();
    assert.equal(await f.text('sync-port-mode'), 'Custom');
    assert.equal(await f.text('sync-port-current'), `Port ${chosen}`);
    // The shell answers the restart before the new server listens, and it listens on the chosen port: the tab follows it.
    await f.page.getByRole('button', { name: 'Restart now' }).click();
    await f.page.getByTestId('sync-port-restart').waitFor({ state: 'detached', timeout: 20_000 });
    assert.equal(f.server.port, chosen);
    assert.equal(await f.page.getByTestId('sync-port-error').count(), 0);
    assert.equal(await f.text('sync-port-mode'), 'Custom');
    // The event stream came back on the new port too.
    await until(async () => (await f.server.requests('/api/ws-ticket')).length > 0, { what: 'a ticket request on the new port' });
    await f.page.getByRole('button', { name: 'Return to default port' }).click();
    await f.page.getByTestId('sync-port-restart').waitFor();
    await f.page.getByRole('button', { name: 'Restart now' }).click();
    await f.page.getByTestId('sync-port-restart').waitFor({ state: 'detached', timeout: 20_000 });
    assert.equal(f.server.port, firstPort);
    assert.equal(await f.page.getByTestId('sync-port-error').count(), 0);

    const beacon = f.page.getByRole('button', { name: 'Toggle phone discovery help' });
    assert.equal(await beacon.getAttribute('aria-pressed'), 'true');
    await beacon.click();
    await until(async () => (await f.server.control('GET', '/api/settings/sync-port')) && (await fetch(`${f.server.base}/api/status`).then((r) => r.json())).beaconEnabled === false, {
      what: 'the beacon off on the server',
    });
    await f.page.reload();
    await until(async () => (await f.page.getByRole('button', { name: 'Toggle phone discovery help' }).getAttribute('aria-pressed')) === 'false', {
      what: 'the stored beacon choice after a reload',
    });

    // A failed policy offers a retry, which the server answers with the verified state.
    await f.server.control('POST', '/__control/lan-policy', { failed: true });
    await f.page.reload();
    await f.page.getByRole('button', { name: 'Retry' }).click();
    await until(async () => (await f.page.getByTestId('lan-policy').getAttribute('data-state')) === 'verified', { what: 'verified after the retry' });
  });

  it('keys alone: a switch disabled while its change is out has the focus again when it comes back', async () => {
    await f.open('settings?tab=connection');
    const beacon = f.page.getByRole('button', { name: 'Toggle phone discovery help' });
    // The switch has a state only once the server's setting is read.
    await until(async () => (await beacon.getAttribute('aria-pressed')) !== null, { what: 'the beacon setting read' });
    const was = await beacon.getAttribute('aria-pressed');
    await f.server.control('POST', '/__control/rules', { path: '/api/settings/beacon', method: 'POST', action: 'delay', ms: 1_500, times: 1 });
    await focusOn(beacon);
    await f.page.keyboard.press('Space');
    await until(async () => await beacon.isDisabled(), { what: 'the switch busy' });
    await until(async () => (await beacon.getAttribute('aria-pressed')) !== was && (await beacon.isEnabled()), { what: 'the switch changed' });
    await until(async () => await beacon.evaluate((el) => el === document.activeElement), { what: 'the focus back on the switch' });
    // And the keyboard goes on from there: Space turns it back.
    await f.page.keyboard.press('Space');
    await until(async () => (await beacon.getAttribute('aria-pressed')) === was, { what: 'the switch changed back' });
  });

  it('about: shows the server, opens outside pages only after asking, and the licence texts', async () => {
    await f.open('settings?tab=about');
    await until(async () => (await f.text('about-indexed')) === '9', { what: 'the file total' });
    assert.match(await f.text('about-version'), /^v\d+\.\d+\.\d+-reference$/);
    assert.equal(await f.text('about-database'), 'Connected');
    assert.equal(await f.text('about-queue'), '0 pending · 0 processing');

    f.shell.answer('host:dialog:message', () => false);
    const before = f.shell.names().filter((n) => n === 'open_url').length;
    await f.page.getByTestId('software-entry').filter({ hasText: 'Hono' }).getByRole('button', { name: 'source ↗' }).click();
    await until(() => f.shell.calls.some((c) => c.name === 'host:dialog:message'), { what: 'the question' });
    const question = f.shell.calls.findLast((c) => c.name === 'host:dialog:message');
    assert.match(question.args.message, /will open github\.com in your browser/);
    assert.equal(question.args.okLabel, 'Open website');

    f.shell.answer('host:dialog:message', () => true);
    await f.page.getByTestId('software-entry').filter({ hasText: 'Hono' }).getByRole('button', { name: 'source ↗' }).click();
    await until(() => f.shell.opened.includes('https://github.com/honojs/hono'), { what: 'the page opened' });
    // The second click's open came after the cancelled one was handled: one open in all.
    assert.equal(f.shell.names().filter((n) => n === 'open_url').length, before + 1, 'cancelled: nothing opened');

    // A desktop without a browser: the failure is said.
    f.shell.desktopHasHandler = false;
    await f.page.getByTestId('software-entry').filter({ hasText: 'Hono' }).getByRole('button', { name: 'source ↗' }).click();
    await until(
      () => f.shell.calls.some((c) => c.name === 'host:dialog:message' && c.args.kind === 'error' && c.args.message.startsWith('Could not open the website. Please try again.\n\nFailed to open URL: The desktop could not open the target')),
      { what: 'the failure said' },
    );

    await f.page.getByRole('button', { name: 'View full license texts' }).click();
    const dialog = f.page.getByRole('dialog');
    await dialog.getByText('GNU Lesser General Public License 2.1').waitFor();
    await dialog.getByText('MIT License').first().click();
    assert.equal(await dialog.count(), 1, 'a click inside the panel keeps it open');
    await f.page.getByTestId('license-backdrop').click({ position: { x: 10, y: 10 } });
    await dialog.waitFor({ state: 'detached' });
  });

  it('appearance: a chosen language applies at once, is stored and reaches the server', async () => {
    await f.open('settings?tab=appearance');
    await f.page.getByTestId('language-zh-CN').click();
    await until(async () => (await tab('appearance').textContent()) === '外观', { what: 'the Chinese labels' });
    assert.equal(await f.page.evaluate(() => localStorage.getItem('tovrin_language')), 'zh-CN');
    await until(() => {
      try {
        return JSON.parse(readFileSync(join(f.server.dataDir, 'config.json'), 'utf8')).language === 'zh-CN';
      } catch {
        return false;
      }
    }, { what: 'the language in config.json' });
    await f.page.getByTestId('language-system').click();
    await until(async () => (await tab('appearance').textContent()) === 'Appearance', { what: 'back to the system language' });
    // Kept as such, so that the server hears it again at the next start.
    assert.equal(await f.page.evaluate(() => localStorage.getItem('tovrin_language')), 'system');
  });
});
