// Phones in the real shell: the dashboard is the first page after the startup
// gate, and a pairing request raises the window's attention request and a
// system notification while the window is not focused. The notification goes
// to a stand-in notification service on a private session bus.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { SHELL, WebDriver, control, endHomeProcesses, makeHome, shellEnv, waitFor, windowsNamed, xdotool } from './harness.mjs';
import { startNotifyService, startSessionBus } from './session_bus.mjs';

function urgent(windowId) {
  const r = spawnSync('xprop', ['-id', windowId, 'WM_HINTS'], { encoding: 'utf8' });
  return /urgency/i.test(r.stdout);
}

describe('phones in the real shell', { timeout: 180000 }, () => {
  let home;
  let bus;
  let notifier;
  let wd;
  let other;
  const log = () => path.join(home.root, 'notifications.jsonl');

  before(async () => {
    assert.ok(SHELL && fs.existsSync(SHELL), 'TOVRIN_SHELL_BIN names the built shell');
    home = makeHome();
    bus = await startSessionBus(home);
    notifier = await startNotifyService(bus.address, log());
    const env = shellEnv(home, {
      TOVRIN_AUTOMATION: '1',
      TOVRIN_REFERENCE_CONTROL: '1',
      DBUS_SESSION_BUS_ADDRESS: bus.address,
    });
    wd = await WebDriver.start(env);
    await wd.newSession(SHELL);
    await waitFor('the page', async () => (await wd.run('return document.readyState')) === 'complete');
  });

  after(async () => {
    other?.kill('SIGTERM');
    await wd?.stop();
    if (home) await endHomeProcesses(home);
    notifier?.kill('SIGTERM');
    bus?.proc.kill('SIGTERM');
    if (home) fs.rmSync(home.root, { recursive: true, force: true });
  });

  it('shows the activity dashboard first once the startup gate has passed', async () => {
    // Any of the dashboard's three forms: loading, empty or full.
    const probe = `
      const page = document.querySelector('[data-testid="activity-page"], [data-testid="activity-empty"], [data-testid="activity-loading"]');
      return page ? [location.pathname, page.dataset.testid, page.querySelector('h1')?.textContent] : null;
    `;
    const shown = await waitFor('the dashboard', async () => wd.run(probe), { timeoutMs: 60000 }).catch(async (e) => {
      const seen = await wd.run('return [location.href, document.body.innerText.slice(0, 400)]').catch(() => null);
      throw new Error(`${e.message}; the page showed ${JSON.stringify(seen)}`);
    });
    // The window opens index.html; the router shows the dashboard for it as for /.
    assert.ok(['/', '/index.html'].includes(shown[0]), shown[0]);
    assert.equal(shown[2], 'Activity');
    assert.equal(await wd.run('return document.querySelector(\'[data-testid="start-screen"]\') === null'), true);
  });

  it('a pairing request while the window is not focused raises the attention request and a system notification', async () => {
    const [main] = await waitFor('the window', () => windowsNamed('Tovrin Sync AI', home).length === 1 && windowsNamed('Tovrin Sync AI', home));
    // Another window takes the focus.
    other = spawn('xmessage', ['-name', 'tovrin-e2e-other', '-geometry', '200x80+10+10', 'other'], { stdio: 'ignore' });
    const [otherId] = await waitFor('the other window', () => {
      const r = xdotool(['search', '--onlyvisible', '--name', '^other$|tovrin-e2e-other']);
      return r.code === 0 && r.out ? r.out.split('\n') : null;
    });
    xdotool(['windowfocus', '--sync', otherId]);
    const focused = await wd.runAsync(
      'const done = arguments[arguments.length - 1]; window.__TOVRIN__.invoke("host:window:is_focused", {}).then(done, (e) => done("ERR " + e));',
    );
    assert.equal(focused, false, 'the shell window is not focused');
    assert.equal(urgent(main), false, 'no urgency before the request');

    // Wait until the page's event stream is open, then the phone asks.
    await waitFor('the event stream', async () => (await control(home, 'POST', '/__control/emit', { event: 'e2e:noop' })).delivered >= 1);
    await control(home, 'POST', '/__control/phone/pair', { deviceName: 'Pixel 8 e2e' });

    const line = await waitFor(
      'the notification',
      () => fs.existsSync(log()) && fs.readFileSync(log(), 'utf8').split('\n').find((l) => l.includes('Phone wants to connect')),
      { timeoutMs: 15000 },
    );
    const note = JSON.parse(line);
    assert.equal(note.body, 'Pixel 8 e2e is asking for permission to sync photos. Open Tovrin Sync AI to allow or reject.');
    await waitFor('the urgency hint', () => urgent(main), { timeoutMs: 5000 });
    // The dialog waits in the window for the user's answer.
    assert.equal(await wd.run('return document.querySelector(\'[data-testid="pair-request-dialog"]\') !== null'), true);
  });
});
