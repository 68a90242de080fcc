// An editor is the user's own program: it keeps running, and keeps writing
// its warnings, after the app quits or crashes, with the user's edits open.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, describe, it } from 'node:test';

import {
  IDENTIFIER,
  alive,
  closeWindow,
  commandName,
  invoke,
  pressKey,
  processesWithEnv,
  quitConfirmation,
  startShell,
  stopAllShells,
  waitFor,
  windowsNamed,
  editorFor,
} from './harness.mjs';

after(stopAllShells);

// A stand-in editor that writes a warning to its error stream every 50 ms,
// as GTK and Qt programs do, and counts the warnings it got out.
function chattyEditor(home) {
  const editor = path.join(home.root, 'chatty-editor');
  const pidFile = path.join(home.root, 'editor.pid');
  const countFile = path.join(home.root, 'editor.count');
  fs.writeFileSync(
    editor,
    `#!/bin/sh
echo $$ > '${pidFile}'
n=0
while :; do
  echo "chatty-editor: warning $n" >&2
  n=$((n + 1))
  echo $n > '${countFile}.new' && mv '${countFile}.new' '${countFile}'
  sleep 0.05
done
`,
    { mode: 0o755 },
  );
  const count = () => {
    try {
      return Number(fs.readFileSync(countFile, 'utf8').trim()) || 0;
    } catch {
      return 0;
    }
  };
  return { editor, pid: () => Number(fs.readFileSync(pidFile, 'utf8').trim()), count };
}

const shellPid = (home) => processesWithEnv('HOME', home.root).find((p) => commandName(p) === 'tovrin-sync-ai');

// Parent and process group of a running process, from /proc/<pid>/stat.
function statOf(pid) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const [, ppid, pgrp] = text.slice(text.lastIndexOf(')') + 2).split(' ');
    return { ppid: Number(ppid), pgrp: Number(pgrp) };
  } catch {
    return null;
  }
}

// What a terminal's Ctrl+C or hang-up reaches of the app: every process of the
// shell's process group that is the shell or descends from it. (The test's own
// runner shares the group here, so the group itself is not signalled.)
function shellGroup(shell) {
  const group = statOf(shell)?.pgrp;
  const stats = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (/^\d+$/.test(name)) stats.set(Number(name), statOf(Number(name)));
  }
  const fromShell = (pid) => {
    for (let p = pid, hops = 0; p > 1 && hops < 64; p = stats.get(p)?.ppid ?? 0, hops++) if (p === shell) return true;
    return false;
  };
  const members = [...stats].filter(([pid, st]) => st && st.pgrp === group && fromShell(pid)).map(([pid]) => pid);
  // Those of them still in the group: a signal to the group reaches them, whoever their parent is by then.
  const signal = (sig) => {
    for (const pid of members.filter((p) => statOf(p)?.pgrp === group)) {
      try {
        process.kill(pid, sig);
      } catch {
        // ended meanwhile
      }
    }
  };
  return { members, signal };
}

describe('an editor the app started', { timeout: 240000 }, () => {
  for (const end of ['quit', 'SIGKILL']) {
    it(`outlives the app's ${end === 'quit' ? 'quit' : 'crash (SIGKILL)'} and goes on writing its warnings`, async () => {
      const run = await startShell();
      const chatty = chattyEditor(run.home);
      await waitFor('the server', () => fs.existsSync(path.join(run.home.dataDir, '.session_token')), {
        timeoutMs: 30000,
      });
      const [kind, answer] = await invoke(run.wd, 'edit_copy_with_photo_editor', {
        fileId: 1,
        editor: editorFor(chatty.editor),
      });
      assert.equal(kind, 'ok', String(answer));
      assert.equal(answer.status, 'opened');
      const editor = chatty.pid();
      const shell = shellPid(run.home);
      assert.ok(shell, 'the shell runs');

      if (end === 'quit') {
        const [win] = windowsNamed('Tovrin Sync AI', run.home);
        closeWindow(win);
        pressKey(await quitConfirmation(run.home), 'Return');
      } else {
        process.kill(shell, 'SIGKILL');
      }
      await waitFor('the shell to end', () => !alive(shell), { timeoutMs: 30000 });
      const atEnd = chatty.count();
      await waitFor('the editor to write on after the app ended', () => chatty.count() >= atEnd + 10, {
        timeoutMs: 10000,
      }).catch(() => assert.fail(`the editor stopped at warning ${chatty.count()}; alive: ${alive(editor)}`));
      assert.ok(alive(editor), 'the editor runs on');
      process.kill(editor, 'SIGKILL');
    });
  }

  it("is in a session of its own: Ctrl+C, then the terminal's hang-up, to the app's process group leave it running", async () => {
    const run = await startShell();
    const chatty = chattyEditor(run.home);
    await waitFor('the server', () => fs.existsSync(path.join(run.home.dataDir, '.session_token')), { timeoutMs: 30000 });
    const [kind, answer] = await invoke(run.wd, 'edit_copy_with_photo_editor', { fileId: 1, editor: editorFor(chatty.editor) });
    assert.equal(kind, 'ok', String(answer));
    const editor = chatty.pid();
    const shell = shellPid(run.home);
    assert.ok(shell, 'the shell runs');
    const group = shellGroup(shell);
    assert.ok(group.members.includes(shell));
    for (const signal of ['SIGINT', 'SIGHUP']) {
      group.signal(signal);
      const at = chatty.count();
      await waitFor(`the editor to write on after ${signal}`, () => chatty.count() >= at + 10, { timeoutMs: 10000 }).catch(() =>
        assert.fail(`the editor stopped at warning ${chatty.count()} after ${signal}; alive: ${alive(editor)}`),
      );
    }
    assert.ok(alive(editor), 'the editor runs on');
    process.kill(editor, 'SIGKILL');
  });

  it('has its file kept small by the next run of the app, which removes it once the editor ends', async () => {
    const first = await startShell();
    const { home } = first;
    const chatty = chattyEditor(home);
    await waitFor('the server', () => fs.existsSync(path.join(home.dataDir, '.session_token')), { timeoutMs: 30000 });
    const [kind, answer] = await invoke(first.wd, 'edit_copy_with_photo_editor', { fileId: 1, editor: editorFor(chatty.editor) });
    assert.equal(kind, 'ok', String(answer));
    const editor = chatty.pid();
    const shell = shellPid(home);
    closeWindow(windowsNamed('Tovrin Sync AI', home)[0]);
    pressKey(await quitConfirmation(home), 'Return');
    await waitFor('the shell to end', () => !alive(shell), { timeoutMs: 30000 });

    const outputs = path.join(home.env.XDG_CACHE_HOME, IDENTIFIER, 'editor-output');
    const log = path.join(outputs, `${editor}.log`);
    // What the editor wrote while no run kept its file small: past the 2 MiB bound.
    fs.appendFileSync(log, `${'w'.repeat(3 * 1024 * 1024)}\n`);
    fs.writeFileSync(path.join(outputs, '999999999.log'), 'an editor that ended');

    await startShell({}, { home });
    await waitFor("the ended editor's file to go", () => !fs.existsSync(path.join(outputs, '999999999.log')));
    await waitFor("the running editor's file to be kept under its bound", () => fs.statSync(log).size <= 2 * 1024 * 1024);
    const at = chatty.count();
    await waitFor('the editor to write on', () => chatty.count() >= at + 5, { timeoutMs: 10000 });
    assert.match(fs.readFileSync(log, 'utf8'), /^\[earlier output removed: the file is kept small\]\n(chatty-editor: warning \d+\n)+$/);
    process.kill(editor, 'SIGKILL');
    await waitFor("the ended editor's file to go", () => !fs.existsSync(log), { timeoutMs: 10000 });
  });
});
