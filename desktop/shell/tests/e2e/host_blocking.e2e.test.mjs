// Host operations that wait on something slow never freeze the window: a
// notification service that takes the call and never answers, and an image
// path that names a FIFO with no writer. While each waits, an operation that
// the window itself answers comes back at once; each waiting call ends with
// an error after its own time limit.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { SHELL, WebDriver, endHomeProcesses, makeHome, processesWithEnv, shellEnv, waitFor } from './harness.mjs';
import { busCall, startSessionBus } from './session_bus.mjs';

// Owns org.freedesktop.Notifications and takes every call without ever
// answering it; after AnswerLate(seconds) it answers at once, but each Notify
// only that long after it came, and says so ("notify {id}", "answered {id}",
// "closed {id}").
const SILENT_SERVICE = String.raw`
import dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
name = dbus.service.BusName('org.freedesktop.Notifications', bus)
held = []
late = [None]
count = [0]
class Silent(dbus.service.Object):
    @dbus.service.method('org.freedesktop.Notifications', in_signature='susssasa{sv}i', out_signature='u',
                         async_callbacks=('reply', 'error'))
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout, reply, error):
        if late[0] is None:
            held.append(reply)
            print('call', flush=True)
            return
        count[0] += 1
        nid = count[0]
        print('notify %d' % nid, flush=True)
        def answer():
            reply(dbus.UInt32(nid))
            print('answered %d' % nid, flush=True)
            return False
        GLib.timeout_add(int(late[0] * 1000), answer)
    @dbus.service.method('org.freedesktop.Notifications', out_signature='as', async_callbacks=('reply', 'error'))
    def GetCapabilities(self, reply, error):
        if late[0] is not None:
            return reply(['body', 'actions'])
        held.append(reply)
        print('call', flush=True)
    @dbus.service.method('org.freedesktop.Notifications', out_signature='ssss', async_callbacks=('reply', 'error'))
    def GetServerInformation(self, reply, error):
        if late[0] is not None:
            return reply('e2e', 'tovrin', '1', '1.2')
        held.append(reply)
        print('call', flush=True)
    @dbus.service.method('org.freedesktop.Notifications', in_signature='u')
    def CloseNotification(self, nid):
        print('closed %d' % nid, flush=True)
    @dbus.service.method('org.tovrin.E2E', in_signature='d')
    def AnswerLate(self, seconds):
        late[0] = seconds
Silent(bus, '/org/freedesktop/Notifications')
print('ready', flush=True)
GLib.MainLoop().run()
`;

describe('host operations that wait keep the window answering', { timeout: 300000 }, () => {
  let home;
  let bus;
  let service;
  let serviceOut = '';
  let wd;

  function call(op, args = {}) {
    return wd.runAsync(
      'const done = arguments[arguments.length - 1]; window.__TOVRIN__.invoke(arguments[0], arguments[1]).then(v => done(["ok", v]), e => done(["err", String(e)]));',
      [`host:${op}`, args],
    );
  }
  // Starts a call in the page without waiting for it; its answer lands in window.__e2eLate.
  function startCall(key, op, args) {
    return wd.run(
      `window.__e2eLate = window.__e2eLate || {};
       window.__TOVRIN__.invoke(arguments[1], arguments[2]).then(v => (window.__e2eLate[arguments[0]] = ['ok', v]), e => (window.__e2eLate[arguments[0]] = ['err', String(e)]));
       return true;`,
      [key, `host:${op}`, args],
    );
  }
  const lateAnswer = (key) => wd.run('return (window.__e2eLate || {})[arguments[0]] || null;', [key]);
  // How long the window takes to answer an operation it answers itself.
  async function windowAnswerMs() {
    const started = Date.now();
    const frozen = new Promise((_, reject) => setTimeout(() => reject(new Error('the window did not answer within 3 s')), 3000).unref());
    const [status] = await Promise.race([call('window:is_focused'), frozen]);
    assert.equal(status, 'ok');
    return Date.now() - started;
  }

  before(async () => {
    assert.ok(SHELL && fs.existsSync(SHELL), 'TOVRIN_SHELL_BIN names the built shell');
    home = makeHome();
    bus = await startSessionBus(home);
    service = spawn('/usr/bin/python3', ['-c', SILENT_SERVICE], {
      env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address },
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    service.stdout.on('data', (d) => (serviceOut += d));
    await waitFor('the silent notification service', () => serviceOut.includes('ready'));
    wd = await WebDriver.start(shellEnv(home, { TOVRIN_AUTOMATION: '1', DBUS_SESSION_BUS_ADDRESS: bus.address }));
    await wd.newSession(SHELL);
    await waitFor('the page', async () => (await wd.run('return document.readyState')) === 'complete');
  });

  after(async () => {
    await wd?.stop();
    await endHomeProcesses(home);
    for (const p of [service, bus?.proc]) p?.kill('SIGTERM');
  });

  it('answers while the notification service never does, and the show fails after its limit', async () => {
    await startCall('show', 'notification:show', { id: 1, title: 'E2E never shown' });
    await waitFor('the service to take the call', () => serviceOut.includes('call'));
    for (let i = 0; i < 5; i++) assert.ok((await windowAnswerMs()) < 1500, 'the window answers at once');
    const [status, error] = await waitFor('the show to give up', () => lateAnswer('show'), { timeoutMs: 20000 });
    assert.equal(status, 'err');
    assert.match(error, /^Could not show the notification: the notification service did not answer within 5 s/);
    assert.deepEqual((await call('notification:get_active'))[1], []);
  });

  // Past the page's 5 s, and past the bus's own 25 s limit on the call; the
  // plain notify (pairing and sync notices) as the show.
  it('withdraws a notification the service puts up after the page was told its show failed', async () => {
    for (const [op, n, seconds] of [
      ['notification:show', 1, 8],
      ['notification:show', 2, 30],
      ['notification:notify', 3, 8],
      ['notification:notify', 4, 30],
    ]) {
      busCall(bus.address, 'org.freedesktop.Notifications', '/org/freedesktop/Notifications', 'org.tovrin.E2E.AnswerLate', String(seconds));
      const title = `E2E shown late ${n}`;
      await startCall(`late${n}`, op, op === 'notification:show' ? { id: 100 + n, title } : { title });
      const [status, error] = await waitFor('the show to give up', () => lateAnswer(`late${n}`), { timeoutMs: 20000 });
      assert.equal(status, 'err', op);
      assert.match(error, /^Could not show the notification: the notification service did not answer within 5 s/, op);
      await waitFor(`the service to show ${n}`, () => serviceOut.includes(`answered ${n}\n`), {
        timeoutMs: (seconds + 20) * 1000,
      });
      await waitFor(`the shell to close ${n} again`, () => serviceOut.includes(`closed ${n}\n`), { timeoutMs: 15000 });
      assert.deepEqual((await call('notification:get_active'))[1], []);
    }
  });

  // A picture that takes far longer than the limit to draw: the refusal ends
  // the work, which no longer goes on at one core for a minute after it.
  it('ends the decoding of an image once the page is told it was not read in time', async () => {
    const heavy = path.join(home.root, 'heavy.svg');
    fs.writeFileSync(heavy, `<svg xmlns="http://www.w3.org/2000/svg" width="8000" height="8000">
<filter id="b"><feGaussianBlur stdDeviation="300"/><feTurbulence baseFrequency="0.01" numOctaves="10"/></filter>
<rect width="8000" height="8000" fill="#369" filter="url(#b)"/></svg>`);
    await startCall('heavy', 'image:from_path', { path: heavy });
    const [status, error] = await waitFor('the limit', () => lateAnswer('heavy'), { timeoutMs: 20000 });
    assert.deepEqual([status, error], ['err', 'The image was not read within 10 s']);
    const tick = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));
    // CPU seconds of every process of the home: the shell, its threads and children.
    const cpu = () => {
      let ticks = 0;
      for (const pid of processesWithEnv('HOME', home.root)) {
        try {
          const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
          ticks += Number(fields[11]) + Number(fields[12]);
        } catch {
          // ended meanwhile
        }
      }
      return ticks / tick;
    };
    let last = { at: Date.now(), cpu: cpu() };
    await waitFor('the home to go idle', () => {
      const now = { at: Date.now(), cpu: cpu() };
      if (now.at - last.at < 1000) return false;
      const rate = (now.cpu - last.cpu) / ((now.at - last.at) / 1000);
      last = now;
      return rate < 0.5;
    }, { timeoutMs: 15000, everyMs: 250 });
    const decoders = processesWithEnv('HOME', home.root).filter((pid) => {
      try {
        return fs.readFileSync(`/proc/${pid}/cmdline`, 'latin1').includes('--tovrin-decode-image');
      } catch {
        return false;
      }
    });
    assert.deepEqual(decoders, [], 'no decoding process is left');
  });

  it('refuses a FIFO as an image path without waiting for a writer', async () => {
    const fifo = path.join(home.root, 'picture.png');
    execFileSync('mkfifo', [fifo]);
    await startCall('fifo', 'image:from_path', { path: fifo });
    const [status, error] = await waitFor('the answer', () => lateAnswer('fifo'), { timeoutMs: 5000 });
    assert.equal(status, 'err');
    assert.equal(error, `Could not read an image from ${fifo}: not a regular file`);
    assert.ok((await windowAnswerMs()) < 1500, 'the window answers');
  });
});
