// Every host operation the capability grants, called from the page of the
// real shell with valid arguments. Each row checks the answer, and where the
// operation acts on the desktop, what the desktop shows: window properties
// through xprop, xdotool and wmctrl under a real window manager, menus on
// screen, tray icons on a stand-in status notifier host and notifications on
// a stand-in notification service, both on a private session bus.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

import { ANSWER_OK, IDENTIFIER, SHELL, WebDriver, endHomeProcesses, makeHome, shellEnv, waitFor, windowsNamed, xdotool } from './harness.mjs';
import { busCall, notificationLog, startNotifyService, startSessionBus, startTrayHost, trayItems } from './session_bus.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const SHELL_DIR = path.resolve(HERE, '../..');
const TABLE_HEADER = path.join(SHELL_DIR, 'src/webview/host_operation_table.hpp');

function xprop(id, ...props) {
  return spawnSync('xprop', ['-id', id, ...props], { encoding: 'utf8' }).stdout;
}
function frameExtents(id) {
  const m = /_NET_FRAME_EXTENTS\(CARDINAL\) = (\d+), (\d+), (\d+), (\d+)/.exec(xprop(id, '_NET_FRAME_EXTENTS'));
  assert.ok(m, 'the window manager gives the frame extents');
  const [left, right, top, bottom] = m.slice(1).map(Number);
  return { left, right, top, bottom };
}
// Where the window's client area is on the screen, as the X server says.
function clientArea(id) {
  const out = spawnSync('xwininfo', ['-id', id], { encoding: 'utf8' }).stdout;
  const n = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(out)[1]);
  return { x: n('Absolute upper-left X'), y: n('Absolute upper-left Y'), width: n('Width'), height: n('Height') };
}
function wmState(id) {
  return xprop(id, '_NET_WM_STATE');
}
// A window manager is running once it names its check window on the root window.
function windowManagerReady() {
  return /window id # 0x[0-9a-f]+/i.test(spawnSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { encoding: 'utf8' }).stdout);
}
// The shell's popup menu, once it is on screen.
function shownPopupMenu() {
  const r = xdotool(['search', '--onlyvisible', '--class', IDENTIFIER]);
  const ids = r.code === 0 && r.out ? r.out.split('\n') : [];
  return ids.find((id) => /_NET_WM_WINDOW_TYPE_POPUP_MENU/.test(xprop(id, '_NET_WM_WINDOW_TYPE')));
}
// One PNG chunk: length, type, data and its CRC.
function pngChunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'latin1');
  data.copy(out, 8);
  out.writeUInt32BE(zlib.crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}
// The start of a PNG of this size: signature, header chunk and an empty data
// chunk, without any pixels.
function pngHeader(width, height) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 6, 0, 0, 0], 8);
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  return [...Buffer.concat([signature, pngChunk('IHDR', ihdr), pngChunk('IDAT', Buffer.alloc(0))])];
}
// A whole PNG of this size, transparent, in a few MB: its data is one
// compressed piece of 64 KiB of zeros, repeated (the height a multiple of 65536).
async function hugePng(width, height) {
  const piece = 1 << 16;
  const total = (1 + width * 4) * height;
  const deflate = zlib.createDeflate({ level: 9 });
  let got = [];
  deflate.on('data', (c) => got.push(c));
  const next = async () => {
    deflate.write(Buffer.alloc(piece));
    await new Promise((r) => deflate.flush(zlib.constants.Z_SYNC_FLUSH, r));
    const out = Buffer.concat(got);
    got = [];
    return out;
  };
  const first = await next();
  const steady = await next(); // every later piece compresses to the same bytes
  deflate.destroy();
  const adler = Buffer.alloc(4);
  adler.writeUInt32BE((((total % 65521) << 16) | 1) >>> 0);
  const data = Buffer.concat([first, ...Array(total / piece - 1).fill(steady), Buffer.from([3, 0]), adler]);
  const header = Buffer.from(pngHeader(width, height));
  return Buffer.concat([header.subarray(0, 33), pngChunk('IDAT', data), pngChunk('IEND', Buffer.alloc(0))]);
}
// A whole PNG of this size, one colour.
function pngOf(width, height) {
  return execFileSync('convert', ['-size', `${width}x${height}`, 'xc:#336699', 'png:-']);
}
const settle = (ms = 300) => new Promise((r) => setTimeout(r, ms));

describe('host operations in the real shell', { timeout: 300000 }, () => {
  let home;
  let bus;
  let notifier;
  let trayHost;
  let wm;
  let wd;
  let win;
  const ctx = {};
  const notifyLog = () => path.join(home.root, 'notifications.jsonl');
  const trayState = () => path.join(home.root, 'tray.json');

  async function call(op, args = {}) {
    const name = op.startsWith('host:') ? op : `host:${op}`;
    return wd.runAsync(
      'const done = arguments[arguments.length - 1]; window.__TOVRIN__.invoke(arguments[0], arguments[1]).then(v => done(["ok", v]), e => done(["err", String(e)]));',
      [name, args],
    );
  }
  async function ok(op, args) {
    const [status, value] = await call(op, args);
    assert.equal(status, 'ok', `${op}: ${value}`);
    return value;
  }
  async function refused(op, args) {
    const [status, value] = await call(op, args);
    assert.equal(status, 'err', `${op} answered ${JSON.stringify(value)}`);
    return value;
  }
  async function pageEvents(name) {
    return wd.run('return window.__e2eEvents.filter(e => e[0] === arguments[0]).map(e => e[1]);', [name]);
  }
  async function waitEvent(name, match) {
    return waitFor(`the page event ${name}`, async () => (await pageEvents(name)).find(match), { timeoutMs: 10000 });
  }
  function tray(title) {
    return trayItems(trayState()).find((t) => t.Title === title);
  }
  // A modal dialog the call opens, answered with a key once it shows (again
  // while it stays: a key may land before the dialog takes the focus).
  async function withDialog(op, args, title, key) {
    let answer = null;
    const pending = call(op, args).then((a) => (answer = a));
    await waitFor(`the dialog ${title} to be answered`, async () => {
      const [dialog] = windowsNamed(title, home);
      if (dialog) {
        xdotool(['windowactivate', '--sync', dialog]);
        xdotool(['key', ...[key].flat()]);
      }
      await settle(400);
      return answer;
    });
    return pending;
  }

  before(async () => {
    assert.ok(SHELL && fs.existsSync(SHELL), 'TOVRIN_SHELL_BIN names the built shell');
    home = makeHome();
    bus = await startSessionBus(home);
    notifier = await startNotifyService(bus.address, notifyLog());
    trayHost = await startTrayHost(bus.address, trayState());
    wm = spawn('openbox', ['--sm-disable'], { env: { ...process.env, ...home.env, DBUS_SESSION_BUS_ADDRESS: bus.address }, stdio: 'ignore' });
    await waitFor('the window manager', windowManagerReady, { timeoutMs: 10000 });
    const env = shellEnv(home, { TOVRIN_AUTOMATION: '1', DBUS_SESSION_BUS_ADDRESS: bus.address, GTK_THEME: 'Adwaita:dark' });
    wd = await WebDriver.start(env);
    await wd.newSession(SHELL);
    await waitFor('the page', async () => (await wd.run('return document.readyState')) === 'complete');
    [win] = await waitFor('the window', () => windowsNamed('Tovrin Sync AI', home).length === 1 && windowsNamed('Tovrin Sync AI', home));
    await wd.runAsync(`
      const done = arguments[arguments.length - 1];
      window.__e2eEvents = [];
      Promise.all(['e2e:ping', 'menu:activated', 'notification:action'].map(name =>
        window.__TOVRIN__.listen(name, payload => window.__e2eEvents.push([name, payload])))).then(() => done(true));
    `);
  });

  after(async () => {
    await wd?.stop();
    await endHomeProcesses(home);
    for (const p of [wm, trayHost, notifier, bus?.proc]) p?.kill('SIGTERM');
    if (home && !process.env.TOVRIN_E2E_KEEP) fs.rmSync(home.root, { recursive: true, force: true });
  });

  const pngBytes = [...fs.readFileSync(path.join(SHELL_DIR, 'icons/32x32.png'))];
  const pixels = [255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 10, 20, 30, 40];

  // [operation, arguments (or a function of the context), check of the answer]
  const rows = [
    ['app:version', {}, (v) => assert.equal(v, '0.7.6')],
    ['app:name', {}, (v) => assert.equal(v, 'Tovrin Sync AI')],
    ['app:framework_version', {}, (v) => assert.equal(v, execFileSync('pkg-config', ['--modversion', 'webkit2gtk-4.1'], { encoding: 'utf8' }).trim())],
    ['app:identifier', {}, (v) => assert.equal(v, IDENTIFIER)],
    ['app:bundle_type', {}, (v) => assert.equal(v, null)],
    ['app:register_listener', { event: 'back-button' }, (v) => {
      assert.equal(typeof v, 'number');
      ctx.appListener = v;
    }],
    ['app:remove_listener', () => ({ event: 'back-button', id: ctx.appListener }), async (v) => {
      assert.equal(v, null);
      await refused('app:remove_listener', { event: 'back-button', id: ctx.appListener });
    }],

    ['event:listen', { event: 'e2e:ping' }, (v) => assert.equal(v, null)],
    ['event:emit', { event: 'e2e:ping', payload: { n: 1 } }, async () => waitEvent('e2e:ping', (p) => p.n === 1)],
    ['event:emit_to', { target: 'main', event: 'e2e:ping', payload: { n: 2 } }, async () => waitEvent('e2e:ping', (p) => p.n === 2)],
    ['event:unlisten', { event: 'e2e:ping', id: 1 }, (v) => assert.equal(v, null)],

    ['image:new', { width: 2, height: 2, rgba: pixels }, (v) => {
      assert.equal(typeof v, 'number');
      ctx.pixels = v;
    }],
    ['image:from_bytes', { bytes: pngBytes }, async (v) => {
      ctx.png = v;
      assert.match(await refused('image:from_bytes', { bytes: pngBytes.slice(0, 40) }), /^Could not decode the image/);
      // A few bytes that announce a picture too large to make are refused by
      // that size, from the header: decoding 30000 by 30000 pixels would take
      // minutes, so a refusal made after it would be the time limit's instead.
      const tooLarge = 'The image is larger than 8192 pixels a side';
      assert.equal(await refused('image:from_bytes', { bytes: pngHeader(30000, 30000) }), tooLarge);
      assert.equal(await refused('image:from_bytes', { bytes: pngHeader(9000, 9000) }), tooLarge);
      const headerFile = path.join(home.root, 'announces-a-huge-picture.png');
      fs.writeFileSync(headerFile, Buffer.from(pngHeader(30000, 30000)));
      assert.equal(await refused('image:from_path', { path: headerFile }), tooLarge);
      // A whole picture of that kind is refused as fast: a loader that decoded
      // its 5 GB of pixels to scale them down would answer after seconds.
      const wholeFile = path.join(home.root, 'a-huge-picture.png');
      fs.writeFileSync(wholeFile, await hugePng(20000, 65536));
      const asked = Date.now();
      assert.equal(await refused('image:from_path', { path: wholeFile }), tooLarge);
      assert.ok(Date.now() - asked < 3000, `refused after ${Date.now() - asked} ms`);
    }],
    ['image:from_path', { path: path.join(SHELL_DIR, 'icons/tray-icon.png') }, (v) => {
      ctx.file = v;
    }],
    ['image:rgba', () => ({ rid: ctx.pixels }), async (v) => {
      assert.deepEqual(v, pixels);
      // Pixel answers are bounded: a large image's pixels are refused, not sent as a huge array.
      const fits = await ok('image:from_bytes', { bytes: [...pngOf(256, 256)] });
      assert.equal((await ok('image:rgba', { rid: fits })).length, 256 * 256 * 4);
      const large = await ok('image:from_bytes', { bytes: [...pngOf(257, 256)] });
      assert.equal(await refused('image:rgba', { rid: large }), 'Reading the pixels of an image of more than 65536 pixels is not supported');
      // Byte arrays in a call are bounded the same way, and a call text longer than any is refused before it is parsed.
      assert.match(await refused('image:from_bytes', { bytes: new Array(256 * 1024 + 1).fill(0) }), /^invalid args `bytes` for host:image:from_bytes: expected an array of at most 262144 bytes/);
      assert.match(await refused('image:from_bytes', { bytes: new Array(2 * 1024 * 1024).fill(255) }), /^The call is too large: at most \d+ bytes of call text$/);
    }],
    ['image:size', () => ({ rid: ctx.file }), async (v) => {
      assert.deepEqual(v, { width: 22, height: 22 });
      assert.deepEqual(await ok('image:size', { rid: ctx.png }), { width: 32, height: 32 });
    }],

    ['path:basename', { path: '/a/b.txt' }, (v) => assert.equal(v, 'b.txt')],
    ['path:dirname', { path: '/a/b.txt' }, (v) => assert.equal(v, '/a')],
    ['path:extname', { path: '/a/b.txt' }, (v) => assert.equal(v, 'txt')],
    ['path:is_absolute', { path: 'a/b' }, (v) => assert.equal(v, false)],
    ['path:join', { paths: ['/a', 'b', '../c'] }, (v) => assert.equal(v, '/a/c')],
    ['path:normalize', { path: '/a/./b/../c' }, (v) => assert.equal(v, '/a/c')],
    ['path:resolve', { paths: ['/x', 'y'] }, (v) => assert.equal(v, '/x/y')],
    ['path:resolve_directory', { directory: 'appLocalData', path: 'f.txt' }, (v) => assert.equal(v, path.join(home.dataDir, 'f.txt'))],

    ['window:get_all_windows', {}, (v) => assert.deepEqual(v, ['main'])],
    ['window:title', {}, async (v) => {
      assert.equal(v, 'Tovrin Sync AI');
      assert.match(xprop(win, '_NET_WM_NAME'), /"Tovrin Sync AI"/);
      assert.equal(await refused('window:title', { label: 'nope' }), 'No window labelled nope');
    }],
    ['window:theme', {}, (v) => assert.equal(v, 'dark')],
    ['window:inner_position', {}, (v) => {
      const g = clientArea(win);
      assert.deepEqual(v, { x: g.x, y: g.y });
      ctx.inner = v;
    }],
    ['window:outer_position', {}, (v) => {
      const f = frameExtents(win);
      assert.deepEqual(v, { x: ctx.inner.x - f.left, y: ctx.inner.y - f.top });
    }],
    ['window:inner_size', {}, (v) => {
      const g = clientArea(win);
      assert.deepEqual(v, { width: g.width, height: g.height });
      assert.deepEqual(v, { width: 1280, height: 800 });
    }],
    ['window:outer_size', {}, (v) => {
      const f = frameExtents(win);
      assert.ok(f.top > 0, 'the window manager draws a title bar');
      assert.deepEqual(v, { width: 1280 + f.left + f.right, height: 800 + f.top + f.bottom });
    }],
    ['window:scale_factor', {}, (v) => assert.equal(v, 1)],
    ['window:current_monitor', {}, (v) => {
      assert.deepEqual(v.position, { x: 0, y: 0 });
      assert.deepEqual(v.size, { width: 1600, height: 1000 });
      assert.equal(v.scaleFactor, 1);
      assert.ok(v.workArea.size.height <= 1000);
      ctx.monitor = v;
    }],
    ['window:primary_monitor', {}, (v) => assert.deepEqual(v, ctx.monitor)],
    ['window:available_monitors', {}, (v) => assert.deepEqual(v, [ctx.monitor])],
    ['window:monitor_from_point', { x: 1599, y: 999 }, async (v) => {
      assert.deepEqual(v, ctx.monitor);
      assert.equal(await ok('window:monitor_from_point', { x: 1600, y: 10 }), null);
    }],
    ['window:cursor_position', () => {
      xdotool(['mousemove', '--sync', '123', '234']);
      return {};
    }, (v) => assert.deepEqual(v, { x: 123, y: 234 })],
    ['window:is_focused', () => {
      xdotool(['windowactivate', '--sync', win]);
      return {};
    }, (v) => assert.equal(v, true)],
    ['window:is_visible', {}, (v) => assert.equal(v, true)],
    ['window:is_enabled', {}, (v) => assert.equal(v, true)],
    ['window:is_maximized', {}, (v) => assert.equal(v, false)],
    ['window:is_minimized', {}, (v) => assert.equal(v, false)],
    ['window:is_maximizable', {}, (v) => assert.equal(v, true)],
    ['window:is_minimizable', {}, (v) => assert.equal(v, true)],
    ['window:is_fullscreen', {}, (v) => assert.equal(v, false)],
    ['window:is_resizable', {}, (v) => assert.equal(v, true)],
    ['window:is_closable', {}, (v) => assert.equal(v, true)],
    ['window:is_decorated', {}, (v) => assert.equal(v, true)],
    ['window:is_always_on_top', {}, async (v) => {
      assert.equal(v, false);
      // Kept above by the window manager (as the user can ask it to): the answer follows.
      execFileSync('wmctrl', ['-i', '-r', win, '-b', 'add,above']);
      await waitFor('the window manager to keep it above', () => /ABOVE/.test(wmState(win)), { timeoutMs: 5000 });
      await waitFor('always on top', async () => (await ok('window:is_always_on_top')) === true, { timeoutMs: 5000 });
      execFileSync('wmctrl', ['-i', '-r', win, '-b', 'remove,above']);
      await waitFor('not on top', async () => (await ok('window:is_always_on_top')) === false, { timeoutMs: 5000 });
    }],
    ['window:toggle_maximize', {}, async (v) => {
      assert.equal(v, null);
      await waitFor('the maximised window', () => /MAXIMIZED_VERT/.test(wmState(win)), { timeoutMs: 5000 });
      await waitFor('the maximised answer', async () => (await ok('window:is_maximized')) === true, { timeoutMs: 5000 });
      await ok('window:toggle_maximize');
      await waitFor('the restored window', () => !/MAXIMIZED/.test(wmState(win)), { timeoutMs: 5000 });
      await waitFor('the restored answer', async () => (await ok('window:is_maximized')) === false, { timeoutMs: 5000 });
      // The restored size reaches the window a moment after the state does.
      await waitFor('the restored size', async () => {
        const size = await ok('webview:size');
        return size.width === 1280 && size.height === 800;
      }, { timeoutMs: 5000 });
    }],
    ['window:request_user_attention', { kind: 'critical' }, async (v) => {
      assert.equal(v, null);
      await waitFor('the urgency hint', () => /urgency/i.test(xprop(win, 'WM_HINTS')), { timeoutMs: 5000 });
    }],

    ['webview:list', {}, (v) => assert.deepEqual(v, [{ label: 'main', windowLabel: 'main' }])],
    ['webview:position', {}, (v) => assert.deepEqual(v, { x: 0, y: 0 })],
    ['webview:size', {}, (v) => assert.deepEqual(v, { width: 1280, height: 800 })],
    ['webview:toggle_devtools', {}, async (v) => {
      // The answer says whether the tools are open now; the page keeps its window.
      assert.equal(v, true);
      assert.equal(await ok('webview:toggle_devtools'), false);
      assert.equal(await ok('webview:toggle_devtools'), true);
      assert.equal(await ok('webview:toggle_devtools'), false);
      assert.deepEqual(await ok('webview:size'), { width: 1280, height: 800 });
    }],

    ['menu:new', { kind: 'Menu', options: { id: 'e2e-menu' } }, async (v) => {
      assert.equal(v.id, 'e2e-menu');
      ctx.menu = v.rid;
      const make = async (kind, options) => (await ok('menu:new', { kind, options })).rid;
      ctx.item = await make('MenuItem', { id: 'e2e-item', text: 'E2E item', accelerator: 'CmdOrCtrl+E' });
      ctx.check = await make('Check', { id: 'e2e-check', text: 'E2E check' });
      ctx.icon = await make('Icon', { id: 'e2e-icon', text: 'E2E icon', icon: ctx.png });
      ctx.sub = await make('Submenu', { id: 'e2e-sub', text: 'E2E sub', items: [await make('Predefined', { item: 'Copy' })] });
      ctx.spare = await make('MenuItem', { id: 'e2e-spare', text: 'Spare' });
    }],
    ['menu:append', () => ({ rid: ctx.menu, items: [ctx.item, ctx.check] }), async () => {
      assert.deepEqual((await ok('menu:items', { rid: ctx.menu })).map((i) => i.id), ['e2e-item', 'e2e-check']);
      // An item lives in one menu at a time.
      await refused('menu:append', { rid: ctx.sub, items: [ctx.item] });
    }],
    ['menu:prepend', () => ({ rid: ctx.menu, items: [ctx.icon] }), async () => {
      assert.deepEqual((await ok('menu:items', { rid: ctx.menu })).map((i) => i.id), ['e2e-icon', 'e2e-item', 'e2e-check']);
    }],
    ['menu:insert', () => ({ rid: ctx.menu, items: [ctx.sub], position: 1 }), async () => {
      assert.deepEqual((await ok('menu:items', { rid: ctx.menu })).map((i) => i.id), ['e2e-icon', 'e2e-sub', 'e2e-item', 'e2e-check']);
    }],
    ['menu:remove', () => ({ rid: ctx.menu, item: ctx.sub }), async () => {
      assert.deepEqual((await ok('menu:items', { rid: ctx.menu })).map((i) => i.id), ['e2e-icon', 'e2e-item', 'e2e-check']);
    }],
    ['menu:remove_at', () => ({ rid: ctx.menu, position: 0 }), async (v) => {
      assert.deepEqual(v, { rid: ctx.icon, id: 'e2e-icon', kind: 'Icon' });
      assert.equal(await ok('menu:remove_at', { rid: ctx.menu, position: 9 }), null);
    }],
    ['menu:items', () => ({ rid: ctx.menu }), (v) => assert.deepEqual(v, [
      { rid: ctx.item, id: 'e2e-item', kind: 'MenuItem' },
      { rid: ctx.check, id: 'e2e-check', kind: 'Check' },
    ])],
    ['menu:get', () => ({ rid: ctx.menu, id: 'e2e-check' }), async (v) => {
      assert.deepEqual(v, { rid: ctx.check, id: 'e2e-check', kind: 'Check' });
      assert.equal(await ok('menu:get', { rid: ctx.menu, id: 'nope' }), null);
    }],
    ['menu:text', () => ({ rid: ctx.item }), (v) => assert.equal(v, 'E2E item')],
    ['menu:set_text', () => ({ rid: ctx.item, text: 'E2E renamed' }), async () => {
      assert.equal(await ok('menu:text', { rid: ctx.item }), 'E2E renamed');
    }],
    ['menu:is_enabled', () => ({ rid: ctx.item }), (v) => assert.equal(v, true)],
    ['menu:set_enabled', () => ({ rid: ctx.check, enabled: false }), async () => {
      assert.equal(await ok('menu:is_enabled', { rid: ctx.check }), false);
    }],
    ['menu:set_accelerator', () => ({ rid: ctx.item, accelerator: 'CmdOrCtrl+Shift+E' }), async () => {
      assert.match(await refused('menu:set_accelerator', { rid: ctx.item, accelerator: 'Hyper+E' }), /accelerator/);
    }],
    ['menu:is_checked', () => ({ rid: ctx.check }), (v) => assert.equal(v, false)],
    ['menu:set_checked', () => ({ rid: ctx.check, checked: true }), async () => {
      assert.equal(await ok('menu:is_checked', { rid: ctx.check }), true);
      // Set by the page, not chosen by the user: no activation.
      assert.deepEqual(await pageEvents('menu:activated'), []);
    }],
    ['menu:set_icon', () => ({ rid: ctx.icon, icon: ctx.pixels }), (v) => assert.equal(v, null)],
    ['menu:popup', () => ({ rid: ctx.menu, at: { x: 40, y: 40 } }), async (v) => {
      assert.equal(v, null);
      await waitFor('the popup menu on screen', shownPopupMenu, { timeoutMs: 5000 });
      // The first entry sits just below the point the menu was opened at: the user clicks it.
      const g = clientArea(win);
      xdotool(['mousemove', '--sync', String(g.x + 90), String(g.y + 52)]);
      xdotool(['click', '1']);
      await waitEvent('menu:activated', (p) => p.id === 'e2e-item');
    }],
    ['menu:create_default', {}, async (v) => {
      ctx.defaultMenu = v.rid;
      const items = await ok('menu:items', { rid: v.rid });
      assert.deepEqual(items.map((i) => [i.id, i.kind]), [['file', 'Submenu'], ['edit', 'Submenu'], ['view', 'Submenu'], ['window', 'Submenu']]);
    }],
    ['menu:set_as_window_menu', () => ({ rid: ctx.defaultMenu }), async (v) => {
      assert.equal(v, null);
      // The menu bar takes the top of the window; the page moves below it.
      const at = await waitFor('the page below the menu bar', async () => {
        const p = await ok('webview:position');
        return p.y > 0 && p;
      });
      const size = await ok('webview:size');
      assert.equal(size.height, 800 - at.y);
      ctx.barHeight = at.y;
    }],
    ['menu:set_as_app_menu', () => ({ rid: ctx.menu }), async (v) => {
      assert.equal(v, null);
      await waitFor('the page below the menu bar', async () => (await ok('webview:position')).y > 0, { timeoutMs: 5000 });
      // The menu bar's shortcuts work in the window.
      const before = (await pageEvents('menu:activated')).filter((p) => p.id === 'e2e-item').length;
      xdotool(['windowactivate', '--sync', win]);
      xdotool(['key', 'ctrl+shift+e']);
      await waitFor('the shortcut', async () => (await pageEvents('menu:activated')).filter((p) => p.id === 'e2e-item').length === before + 1, { timeoutMs: 5000 });
    }],
    ['menu:set_as_windows_menu', () => ({ rid: ctx.sub }), async (v) => {
      assert.equal(v, null);
      await refused('menu:set_as_windows_menu', { rid: ctx.item });
    }],
    ['menu:set_as_help_menu', () => ({ rid: ctx.sub }), (v) => assert.equal(v, null)],

    ['tray:get_by_id', { id: 'main' }, async (v) => {
      assert.equal(v.id, 'main');
      const item = await waitFor('the app tray icon', () => tray('Tovrin Sync AI'));
      assert.equal(item.Status, 'Active');
      assert.equal(await ok('tray:get_by_id', { id: 'nope' }), null);
    }],
    ['tray:new', async () => {
      ctx.trayMenu = (await ok('menu:new', { kind: 'Menu', options: { id: 'e2e-tray-menu' } })).rid;
      const entry = (await ok('menu:new', { kind: 'MenuItem', options: { id: 'e2e-tray-entry', text: 'Tray entry' } })).rid;
      await ok('menu:append', { rid: ctx.trayMenu, items: [entry] });
      return { options: { id: 'e2e-tray', title: 'E2E tray', icon: ctx.pixels, menu: ctx.trayMenu, tooltip: 'tip' } };
    }, async (v) => {
      assert.equal(v.id, 'e2e-tray');
      ctx.tray = v.rid;
      const item = await waitFor('the new tray icon with its menu', () => {
        const t = tray('E2E tray');
        return t && t.menu.some(([, label]) => label === 'Tray entry') && t;
      });
      assert.equal(item.Status, 'Active');
      ctx.trayIcon = item.IconName;
      assert.ok(fs.existsSync(path.join(item.IconThemePath, `${item.IconName}.png`)));
      // A click in the panel's menu reaches the page.
      assert.match(busCall(bus.address, 'org.kde.StatusNotifierWatcher', '/StatusNotifierWatcher', 'org.tovrin.E2E.Click', 'E2E tray', 'Tray entry'), /true/);
      await waitEvent('menu:activated', (p) => p.id === 'e2e-tray-entry');
    }],
    ['tray:set_icon', () => ({ rid: ctx.tray, icon: ctx.png }), async () => {
      const item = await waitFor('the new icon', () => {
        const t = tray('E2E tray');
        return t && t.IconName !== ctx.trayIcon && t;
      });
      // The 32 by 32 image reaches the tray at the tray's own size.
      const png = fs.readFileSync(path.join(item.IconThemePath, `${item.IconName}.png`));
      assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [22, 22]);
    }],
    ['tray:set_icon_as_template', () => ({ rid: ctx.tray, asTemplate: true }), (v) => assert.equal(v, null)],
    ['tray:set_menu', async () => {
      const other = (await ok('menu:new', { kind: 'Menu' })).rid;
      const entry = (await ok('menu:new', { kind: 'Check', options: { text: 'Other entry', checked: true } })).rid;
      await ok('menu:append', { rid: other, items: [entry] });
      return { rid: ctx.tray, menu: other };
    }, async () => {
      await waitFor('the other menu', () => {
        const t = tray('E2E tray');
        return t && t.menu.some(([, l]) => l === 'Other entry') && !t.menu.some(([, l]) => l === 'Tray entry');
      });
    }],
    ['tray:set_title', () => ({ rid: ctx.tray, title: 'E2E renamed tray' }), async () => {
      await waitFor('the new title', () => tray('E2E renamed tray'));
    }],
    ['tray:set_tooltip', () => ({ rid: ctx.tray, tooltip: 'E2E tip' }), (v) => assert.equal(v, null)],
    ['tray:set_visible', () => ({ rid: ctx.tray, visible: false }), async () => {
      await waitFor('the hidden icon', () => tray('E2E renamed tray')?.Status === 'Passive');
      await ok('tray:set_visible', { rid: ctx.tray, visible: true });
      await waitFor('the shown icon', () => tray('E2E renamed tray')?.Status === 'Active');
    }],
    ['tray:set_show_menu_on_left_click', () => ({ rid: ctx.tray, onLeft: false }), (v) => assert.equal(v, null)],
    ['tray:set_temp_dir_path', () => {
      ctx.trayDir = path.join(home.env.XDG_CACHE_HOME, IDENTIFIER, 'tray-icons');
      fs.mkdirSync(ctx.trayDir, { recursive: true });
      return { rid: ctx.tray, path: ctx.trayDir };
    }, async () => {
      const item = await waitFor('the icon in the new folder', () => tray('E2E renamed tray')?.IconThemePath === ctx.trayDir && tray('E2E renamed tray'));
      assert.ok(fs.existsSync(path.join(ctx.trayDir, `${item.IconName}.png`)));
      // Only folders of the app's own cache folder: not elsewhere, not through a link that leads out.
      const elsewhere = path.join(home.root, 'tray-elsewhere');
      fs.mkdirSync(elsewhere);
      fs.symlinkSync(elsewhere, path.join(home.env.XDG_CACHE_HOME, IDENTIFIER, 'way-out'));
      for (const dir of ['relative/dir', elsewhere, path.join(home.env.XDG_CACHE_HOME, IDENTIFIER, 'way-out'), home.env.XDG_CACHE_HOME]) {
        assert.match(await refused('tray:set_temp_dir_path', { rid: ctx.tray, path: dir }), /must be an existing folder inside/, dir);
      }
      assert.deepEqual(fs.readdirSync(elsewhere), []);
    }],
    ['tray:remove_by_id', { id: 'e2e-tray' }, async (v) => {
      assert.equal(v, true);
      await waitFor('the icon to leave the panel', () => !tray('E2E renamed tray'));
      assert.ok(tray('Tovrin Sync AI'), 'the app icon stays');
      assert.equal(await ok('tray:remove_by_id', { id: 'e2e-tray' }), false);
    }],

    ['notification:is_permission_granted', {}, (v) => assert.equal(v, true)],
    ['notification:request_permission', {}, (v) => assert.equal(v, 'granted')],
    ['notification:permission_state', {}, (v) => assert.equal(v, 'granted')],
    ['notification:check_permissions', {}, (v) => assert.equal(v, 'granted')],
    ['notification:notify', { title: 'E2E notify', body: 'plain' }, async () => {
      await waitFor('the notification', () => notificationLog(notifyLog()).find((n) => n.summary === 'E2E notify' && n.body === 'plain'));
    }],
    ['notification:register_action_types', { types: [{ id: 'e2e-type', actions: [{ id: 'open', title: 'Open' }] }] }, (v) => assert.equal(v, null)],
    ['notification:show', { id: 7, title: 'E2E show', body: 'with a button', actionTypeId: 'e2e-type' }, async (v) => {
      assert.equal(v, 7);
      const shown = await waitFor('the notification', () => notificationLog(notifyLog()).find((n) => n.summary === 'E2E show'));
      assert.deepEqual(shown.actions, ['open', 'Open']);
      ctx.serviceId = shown.id;
      // The user presses the button.
      busCall(bus.address, 'org.freedesktop.Notifications', '/org/freedesktop/Notifications', 'org.tovrin.E2E.InvokeAction', String(shown.id), 'open');
      await waitEvent('notification:action', (p) => p.id === 7 && p.actionId === 'open');
    }],
    ['notification:get_active', {}, (v) => assert.ok(v.some((n) => n.id === 7 && n.title === 'E2E show'), JSON.stringify(v))],
    ['notification:remove_active', { notifications: [7] }, async () => {
      await waitFor('the close', () => notificationLog(notifyLog()).find((n) => n.closed === ctx.serviceId));
      assert.ok(!(await ok('notification:get_active')).some((n) => n.id === 7));
    }],
    ['notification:batch', { notifications: [{ id: 8, title: 'E2E one' }, { id: 9, title: 'E2E two' }] }, async (v) => {
      assert.deepEqual(v, [8, 9]);
      await waitFor('both', () => ['E2E one', 'E2E two'].every((s) => notificationLog(notifyLog()).some((n) => n.summary === s)));
    }],
    ['notification:get_pending', async () => {
      await ok('notification:show', { id: 20, title: 'E2E later', schedule: { at: Date.now() + 3600000 } });
      return {};
    }, (v) => {
      assert.deepEqual(v.map((n) => [n.id, n.title]), [[20, 'E2E later']]);
      assert.ok(!notificationLog(notifyLog()).some((n) => n.summary === 'E2E later'), 'not shown before its time');
    }],
    ['notification:cancel', { notifications: [20] }, async () => {
      assert.deepEqual(await ok('notification:get_pending'), []);
    }],
    ['notification:create_channel', { id: 'e2e', name: 'E2E channel', importance: 4 }, (v) => assert.equal(v, null)],
    ['notification:list_channels', {}, (v) => assert.deepEqual(v, [{ id: 'e2e', name: 'E2E channel', description: '', importance: 4 }])],
    ['notification:delete_channel', { id: 'e2e' }, async () => {
      assert.deepEqual(await ok('notification:list_channels'), []);
      await refused('notification:delete_channel', { id: 'e2e' });
    }],
    ['notification:register_listener', { event: 'actionPerformed' }, (v) => assert.equal(typeof v, 'number')],

    ['resources:close', () => ({ rid: ctx.png }), async (v) => {
      assert.equal(v, null);
      assert.match(await refused('image:size', { rid: ctx.png }), /No image/);
      await refused('resources:close', { rid: ctx.png });
      // The icon item that shows the image keeps it.
      assert.equal(await ok('menu:text', { rid: ctx.icon }), 'E2E icon');
    }],

    ['dialog:message', { title: 'E2E message', message: 'Hello' }, null],
    ['dialog:open', { title: 'E2E open' }, null],
    ['dialog:save', { title: 'E2E save' }, null],
  ];
  const dialogs = {
    'dialog:message': ['E2E message', 'Return', true],
    'dialog:open': ['E2E open', 'Escape', null],
    'dialog:save': ['E2E save', 'Escape', null],
  };

  it('exercises every operation of the table', () => {
    const header = fs.readFileSync(TABLE_HEADER, 'utf8');
    const granted = [...header.matchAll(/^\s*X\((\w+), (\w+)\)\s*\\?$/gm)].map((m) => `${m[1]}:${m[2]}`);
    assert.deepEqual([...new Set(rows.map((r) => r[0]))].sort(), [...new Set(granted)].sort());
  });

  it('answers every granted operation', async () => {
    for (const [op, args, check] of rows) {
      const given = typeof args === 'function' ? await args() : args;
      if (dialogs[op]) {
        const [title, key, expected] = dialogs[op];
        assert.deepEqual(await withDialog(`host:${op}`, given, title, key), ['ok', expected], op);
        continue;
      }
      try {
        const [status, value] = await call(`host:${op}`, given);
        assert.equal(status, 'ok', `${op}: ${value}`);
        await check(value);
      } catch (e) {
        e.message = `${op}: ${e.message}`;
        throw e;
      }
    }
  });

  it('a confirmation the page asks opens on Cancel: Return, pressed once or again, answers no', async () => {
    const args = { title: 'E2E confirm', message: 'Delete it?', kind: 'warning', buttons: 'okCancel', okLabel: 'Delete' };
    assert.deepEqual(await withDialog('host:dialog:message', args, 'E2E confirm', 'Return'), ['ok', false]);
    // Yes is a choice of its own: the key beside Cancel, then Return.
    assert.deepEqual(await withDialog('host:dialog:message', args, 'E2E confirm', ANSWER_OK), ['ok', true]);
  });

  it('refuses an operation outside the grant', async () => {
    const [status, error] = await call('host:window:set_title', { title: 'x' });
    assert.equal(status, 'err');
    assert.equal(error, 'Operation window:set_title is not granted to this window');
    assert.match(xprop(win, '_NET_WM_NAME'), /"Tovrin Sync AI"/);
  });
});
