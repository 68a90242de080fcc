// The shell's own windows in the window's language: with a Chinese system
// locale and a fresh home (no language chosen), the quit confirmation, a native
// confirmation and the file chooser speak Chinese. Their buttons are read
// through the accessibility bus, as a screen reader would.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { SHELL, WebDriver, closeWindow, endHomeProcesses, makeHome, pressKey, shellEnv, waitFor, windowsNamed } from './harness.mjs';
import { startSessionBus } from './session_bus.mjs';

const LOCALES = fs.mkdtempSync(path.join(os.tmpdir(), 'tovrin-locales-'));

// Prints the names of the push buttons of the process's top-level window that
// is named by the given text or shows it (a message box is named by its kind),
// as JSON; nothing while no such window is shown.
const BUTTONS = String.raw`
import json, sys
import gi
gi.require_version('Atspi', '2.0')
from gi.repository import Atspi
pid, title = int(sys.argv[1]), sys.argv[2]
def walk(node, out, depth=0):
    if node is None or depth > 40:
        return
    try:
        out.append((node.get_role(), node.get_name()))
        for i in range(node.get_child_count()):
            walk(node.get_child_at_index(i), out, depth + 1)
    except Exception:
        pass
def buttons(win, out):
    nodes = []
    walk(win, nodes)
    if any(name == title for _, name in nodes):
        out.extend(name for role, name in nodes if role == Atspi.Role.PUSH_BUTTON)
desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(i)
    try:
        if app is None or app.get_process_id() != pid:
            continue
        for j in range(app.get_child_count()):
            win = app.get_child_at_index(j)
            out = []
            buttons(win, out)
            if out:
                print(json.dumps(out))
                sys.exit(0)
    except Exception:
        pass
`;

function buttonsOf(env, pid, title) {
  const r = spawnSync('/usr/bin/python3', ['-c', BUTTONS, String(pid), title], { env, encoding: 'utf8', timeout: 20000 });
  const line = r.stdout.trim();
  return line ? JSON.parse(line) : null;
}

const CJK = /[\u4e00-\u9fff]/;
const ENGLISH_BUTTON = /^(OK|Cancel|Open|Save|_?Cancel|_?Open|_?Save)$/;

function assertChinese(buttons, what) {
  assert.ok(buttons.length > 0, `${what}: no buttons found`);
  for (const name of buttons.filter((b) => b && !/^\W*$/.test(b))) {
    assert.doesNotMatch(name, ENGLISH_BUTTON, `${what}: an English button among ${JSON.stringify(buttons)}`);
  }
  assert.ok(buttons.some((b) => CJK.test(b ?? '')), `${what}: no Chinese button among ${JSON.stringify(buttons)}`);
}

let home;
let bus;
let wd;

before(async () => {
  assert.ok(SHELL && fs.existsSync(SHELL), 'TOVRIN_SHELL_BIN names the built shell');
  const r = spawnSync('localedef', ['-i', 'zh_CN', '-f', 'UTF-8', path.join(LOCALES, 'zh_CN.UTF-8')], { encoding: 'utf8' });
  assert.equal(r.status, 0, `localedef zh_CN: ${r.stderr}`);
  home = makeHome();
  bus = await startSessionBus(home);
});

after(async () => {
  await wd?.stop().catch(() => {});
  await endHomeProcesses(home);
  bus?.proc.kill('SIGTERM');
  fs.rmSync(LOCALES, { recursive: true, force: true });
});

describe('the shell under zh_CN with a fresh home', { timeout: 300000 }, () => {
  it('asks to quit, confirms and chooses files in Chinese', async () => {
    // Only LANG names the language, and no config.json exists: nothing was chosen.
    const env = shellEnv(home, {
      TOVRIN_AUTOMATION: '1',
      DBUS_SESSION_BUS_ADDRESS: bus.address,
      NO_AT_BRIDGE: '0',
      GTK_A11Y: 'atk',
      LOCPATH: LOCALES,
      LANG: 'zh_CN.UTF-8',
      LANGUAGE: '',
      LC_ALL: '',
      LC_MESSAGES: '',
    });
    assert.equal(fs.existsSync(path.join(home.dataDir, 'config.json')), false);
    const probeEnv = { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address, HOME: home.root };
    wd = await WebDriver.start(env);
    await wd.newSession(SHELL);
    // The interface is Chinese (its start screen already is); the dialogs need no server.
    await waitFor('the Chinese page', async () => (await wd.run('return document.documentElement.lang')) === 'zh-CN', {
      timeoutMs: 40000,
    });
    const [win] = await waitFor('the window', () => windowsNamed('Tovrin Sync AI', home));
    const pid = Number(spawnSync('xdotool', ['getwindowpid', win], { encoding: 'utf8' }).stdout.trim());

    // A confirmation and an error box from the page without labels of their own: the shell's words.
    const open = (op, args) =>
      wd.run(
        `window.__TOVRIN__.invoke(arguments[0], arguments[1]).then(() => {}, () => {}); return true;`,
        [op, args],
      );
    await open('host:dialog:message', { message: 'e2e-confirm', title: 'e2e-confirm', kind: 'warning', buttons: 'okCancel' });
    const confirmButtons = await waitFor('the confirmation on the accessibility bus', () => buttonsOf(probeEnv, pid, 'e2e-confirm'), {
      timeoutMs: 30000,
    });
    assertChinese(confirmButtons, 'the confirmation');
    pressKey(windowsNamed('e2e-confirm', home)[0], 'Escape');
    await waitFor('the confirmation to close', () => windowsNamed('e2e-confirm', home).length === 0);

    await open('host:dialog:open', { title: 'e2e-chooser', directory: false, multiple: false });
    const chooserButtons = await waitFor('the file chooser', () => buttonsOf(probeEnv, pid, 'e2e-chooser'), { timeoutMs: 30000 });
    assertChinese(chooserButtons, 'the file chooser');
    pressKey(windowsNamed('e2e-chooser', home)[0], 'Escape');
    await waitFor('the chooser to close', () => windowsNamed('e2e-chooser', home).length === 0);

    // The quit confirmation: Chinese title and buttons.
    closeWindow(win);
    const dialog = await waitFor('the Chinese quit confirmation', () => windowsNamed('退出 Tovrin Sync AI？', home)[0], {
      timeoutMs: 15000,
    }).catch(() => assert.fail(`no Chinese quit confirmation; English one shown: ${windowsNamed('Quit Tovrin Sync AI?', home).length > 0}`));
    assertChinese(buttonsOf(probeEnv, pid, '退出 Tovrin Sync AI？') ?? [], 'the quit confirmation');
    pressKey(dialog, 'Return');
    await waitFor('the shell to end', () => windowsNamed('Tovrin Sync AI', home).length === 0, { timeoutMs: 20000 });
  });
});
