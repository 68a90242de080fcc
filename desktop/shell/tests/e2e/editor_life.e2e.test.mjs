// An editor is the user's own program: it keeps running, and keeps writing
// its warnings, after the app quits or crashes, with the user's edits open.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, describe, it } from 'node:test';

import {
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
} from './harness.mjs';

after(stopAllShells);

const editorFor = (program) => ({
  id: `app:${program}`,
  name: path.basename(program),
  target: program,
  isVimbrel: false,
  isSystemDefault: false,
});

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
});
