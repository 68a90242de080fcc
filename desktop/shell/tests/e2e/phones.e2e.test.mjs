// Phones in the real shell: the dashboard is the first page after the startup
// gate, and a pairing request raises the window's attention request and a
// system notification while the window is not focused. The notification goes
// to a stand-in notification service on a private session bus.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { SHELL, WebDriver, control, makeHome, processesWithEnv, shellEnv, waitFor, windowsNamed, xdotool } from './harness.mjs';

// Answers org.freedesktop.Notifications and writes each Notify as one JSON line.
const NOTIFY_SERVICE = String.raw`
import json, sys
import dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib
log = sys.argv[1]
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
name = dbus.service.BusName('org.freedesktop.Notifications', bus)
class Service(dbus.service.Object):
    count = 0
    @dbus.service.method('org.freedesktop.Notifications', in_signature='susssasa{sv}i', out_signature='u')
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        Service.count += 1
        with open(log, 'a') as f:
            f.write(json.dumps({'app': str(app), 'summary': str(summary), 'body': str(body)}) + '\n')
        return Service.count
    @dbus.service.method('org.freedesktop.Notifications', out_signature='as')
    def GetCapabilities(self):
        return ['body']
    @dbus.service.method('org.freedesktop.Notifications', out_signature='ssss')
    def GetServerInformation(self):
        return ('e2e', 'tovrin', '1', '1.2')
    @dbus.service.method('org.freedesktop.Notifications', in_signature='u')
    def CloseNotification(self, id):
        pass
Service(bus, '/org/freedesktop/Notifications')
print('ready', flush=True)
GLib.MainLoop().run()
`;

function startSessionBus(home) {
  const proc = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
    env: { ...process.env, ...home.env },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  return new Promise((resolve, reject) => {
    let out = '';
    proc.stdout.on('data', (d) => {
      out += d;
      const line = out.split('\n')[0];
      if (out.includes('\n') && line) resolve({ proc, address: line.trim() });
    });
    proc.on('error', reject);
    proc.on('exit', (code) => reject(new Error(`dbus-daemon exited ${code}`)));
  });
}

function startNotifyService(address, log) {
  // Debian's python, which has python3-dbus and python3-gi.
  const proc = spawn('/usr/bin/python3', ['-c', NOTIFY_SERVICE, log], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  return new Promise((resolve, reject) => {
    proc.stdout.on('data', (d) => String(d).includes('ready') && resolve(proc));
    proc.on('error', reject);
    proc.on('exit', (code) => reject(new Error(`notification service exited ${code}`)));
  });
}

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
    await waitFor('the shell and its children to end', () => processesWithEnv('HOME', home.root).length === 0, {
      timeoutMs: 15000,
    }).catch(() => {
      for (const pid of processesWithEnv('HOME', home.root)) process.kill(pid, 'SIGKILL');
    });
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
