// Edit copies through the real command channel: the page asks, the shell asks
// the reference server for the file, copies it and starts the editor.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { SHELL, WebDriver, control, editorFor, endHomeProcesses, invoke as invokeOn, makeHome, shellEnv, waitFor } from './harness.mjs';

describe('edit copies from the page', { timeout: 120000 }, () => {
  let home;
  let wd;
  let programs;

  const invoke = (name, args) => invokeOn(wd, name, args);
  const copies = () => {
    const dir = path.join(home.dataDir, 'edited');
    return fs.existsSync(dir) ? fs.readdirSync(dir).sort() : [];
  };

  before(async () => {
    home = makeHome();
    programs = path.join(home.root, 'programs');
    fs.mkdirSync(programs);
    // The maker's editors are looked for on PATH too: this folder comes first.
    wd = await WebDriver.start(shellEnv(home, { TOVRIN_AUTOMATION: '1', PATH: `${programs}:${process.env.PATH}` }));
    await wd.newSession(SHELL);
    await waitFor('the page', async () => (await wd.run('return document.readyState')) === 'complete');
    await waitFor('the sample library', () => fs.existsSync(path.join(home.dataDir, '.port')) && fs.existsSync(path.join(home.dataDir, '.session_token')));
  });

  after(async () => {
    await wd?.stop();
    // The driver's end does not always take the shell with it; a shell left running keeps the file open.
    if (home) await endHomeProcesses(home);
  });

  it('copies the photo into the edited folder and opens the copy in the editor', async () => {
    const editor = path.join(programs, 'touch-up');
    const seen = path.join(home.root, 'editor-saw.txt');
    fs.writeFileSync(editor, `#!/bin/sh\nprintf '%s' "$1" > '${seen}'\n`, { mode: 0o755 });

    const [kind, answer] = await invoke('edit_copy_with_photo_editor', { fileId: 1, editor: editorFor(editor) });
    assert.equal(kind, 'ok', String(answer));
    assert.equal(answer.status, 'opened');
    assert.equal(answer.editorName, 'touch-up');
    assert.match(path.basename(answer.copyPath), /^IMG_20240412_081530-edit-\d+\.png$/);
    assert.equal(path.dirname(answer.copyPath), path.join(home.dataDir, 'edited'));
    await waitFor('the editor to run', () => fs.existsSync(seen));
    assert.equal(fs.readFileSync(seen, 'utf8'), answer.copyPath);
    // The original where the server keeps it: the copy holds its bytes.
    const original = (await control(home, 'GET', '/api/photo-editor/source/1')).path;
    assert.equal(path.basename(original), 'IMG_20240412_081530.png');
    assert.deepEqual(fs.readFileSync(answer.copyPath), fs.readFileSync(original));
  });

  it('answers unavailable for an editor moved since it was chosen, and makes no copy', async () => {
    const editor = path.join(programs, 'retouch');
    fs.writeFileSync(editor, '#!/bin/sh\n', { mode: 0o755 });
    const chosen = editorFor(editor);
    fs.renameSync(editor, `${editor}-moved`);
    const before = copies();
    const [kind, answer] = await invoke('edit_copy_with_photo_editor', { fileId: 2, editor: chosen });
    assert.equal(kind, 'ok', String(answer));
    assert.deepEqual(answer, { status: 'unavailable', copyPath: null, editorName: 'retouch' });
    assert.deepEqual(copies(), before);
  });

  it('leaves no copy behind when the editor cannot start', async () => {
    const editor = path.join(programs, 'broken');
    fs.writeFileSync(editor, '#!/bin/sh\n', { mode: 0o644 });
    const before = copies();
    const [kind, error] = await invoke('edit_copy_with_photo_editor', { fileId: 3, editor: editorFor(editor) });
    assert.equal(kind, 'err');
    assert.equal(error, 'Could not open the edit copy in broken: Permission denied (os error 13)');
    assert.deepEqual(copies(), before);
  });

  // A stand-in editor that records how it was started.
  const recordingEditor = (program, seen) =>
    fs.writeFileSync(program, `#!/bin/sh\nprintf '%s\\n' "$#" "$@" > '${seen}.tmp'\nmv '${seen}.tmp' '${seen}'\n`, { mode: 0o755 });

  it('copies the sample video and opens the copy in a chosen video editor', async () => {
    const editor = path.join(programs, 'cutter');
    const seen = path.join(home.root, 'cutter-saw.txt');
    recordingEditor(editor, seen);
    const chosen = { id: `app:${editor}`, name: 'cutter', target: editor, isKestrum: false, isSystemDefault: false };
    const [kind, answer] = await invoke('edit_copy_with_video_editor', { fileId: 8, editor: chosen });
    assert.equal(kind, 'ok', String(answer));
    assert.equal(answer.status, 'opened');
    assert.equal(answer.editorName, 'cutter');
    assert.match(path.basename(answer.copyPath), /^VID_20240503_130512-edit-\d+\.mp4$/);
    await waitFor('the editor to run', () => fs.existsSync(seen));
    assert.equal(fs.readFileSync(seen, 'utf8'), `1\n${answer.copyPath}\n`);
    const original = path.join(home.dataDir, 'sample-library', 'media', 'VID_20240503_130512.mp4');
    assert.deepEqual(fs.readFileSync(answer.copyPath), fs.readFileSync(original));

    // A picture is no video.
    const [refused, error] = await invoke('edit_copy_with_video_editor', { fileId: 1, editor: chosen });
    assert.deepEqual([refused, error], ['err', 'Video editing requires one video']);
  });

  it("finds the maker's video editor on PATH, and a maker's editor that may not run counts as not installed", async () => {
    const recommended = { id: 'kestrum-recommended', name: 'Kestrum', target: '', isKestrum: true, isSystemDefault: false };
    let [kind, answer] = await invoke('edit_copy_with_video_editor', { fileId: 8, editor: recommended });
    assert.deepEqual([kind, answer], ['ok', { status: 'notInstalled', copyPath: null, editorName: 'Kestrum' }]);
    const seen = path.join(home.root, 'kestrum-saw.txt');
    recordingEditor(path.join(programs, 'kestrum'), seen);
    [kind, answer] = await invoke('edit_copy_with_video_editor', { fileId: 8, editor: recommended });
    assert.equal(kind, 'ok', String(answer));
    assert.equal(answer.status, 'opened');
    await waitFor('Kestrum to run', () => fs.existsSync(seen));
    assert.equal(fs.readFileSync(seen, 'utf8'), `1\n${answer.copyPath}\n`);

    fs.writeFileSync(path.join(programs, 'vimbrel'), '#!/bin/sh\n', { mode: 0o644 });
    const before = copies();
    [kind, answer] = await invoke('edit_copy_with_vimbrel', { fileId: 1 });
    assert.deepEqual([kind, answer], ['ok', { status: 'notInstalled', copyPath: null }]);
    assert.deepEqual(copies(), before);
  });

  it('checks the arguments before anything runs', async () => {
    const [kind, error] = await invoke('edit_copy_with_photo_editor', { fileId: -1, editor: {} });
    assert.equal(kind, 'err');
    assert.match(error, /^invalid args `fileId` for command `edit_copy_with_photo_editor`/);
  });
});
