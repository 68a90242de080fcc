import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { DESKTOP_VIEWPORT, createFixture, disposeFixture, focusOn, freshPagePerTest, resultsDir, until } from '../lib/fixture.mjs';
import { openLibrary, showsFocusMark } from '../lib/library.mjs';

const OUT = resultsDir('lightbox');

const GIMP = { id: 'app:/usr/bin/gimp', name: 'gimp', target: '/usr/bin/gimp', isVimbrel: false, isSystemDefault: false };
const LINUX_DEFAULT = { id: 'system-default-linux', name: 'default image app', target: '', isVimbrel: false, isSystemDefault: true };

async function openLightboxLibrary(f) {
  await openLibrary(f, 'lightbox');
  await f.page.locator('[data-media-id="3"]').waitFor();
}
const shownName = (f) => f.page.getByTestId('lightbox-facts').locator('span').first().textContent();
const callsOf = (f, name) => f.shell.calls.filter((c) => c.name === name);

describe('lightbox and editors against the reference server', () => {
  let f;

  before(async () => {
    f = await createFixture({ viewport: DESKTOP_VIEWPORT });
  });

  after(() => disposeFixture(f));
  freshPagePerTest(() => f);

  it('shows a caption, answers a question and starts fresh on the next file', async () => {
    await f.server.control('POST', '/__control/advanced-model', { enabled: true, loaded: true });
    await openLightboxLibrary(f);
    await f.page.locator('[data-media-id="3"]').click();
    await f.page.getByTestId('lightbox').waitFor();
    await until(async () => (await f.page.getByTestId('lightbox-caption').count()) === 1, { what: 'caption' });
    assert.equal(await f.text('lightbox-caption'), 'green meadow under a blue sky');
    assert.equal(await shownName(f), await f.page.locator('[data-media-id="3"]').getAttribute('aria-label'));

    await f.page.getByTestId('qa-input').fill('What is the weather?');
    assert.equal(await showsFocusMark(f.page.getByTestId('qa-input')), true, 'the focused question field shows where the focus is');
    await f.page.getByTestId('qa-ask').click();
    await f.page.getByTestId('qa-answer-text').waitFor();
    assert.equal(await f.page.getByTestId('qa-answer-text').locator('strong').textContent(), 'green meadow under a blue sky');
    assert.equal(await f.page.getByRole('tab', { name: 'Answer' }).getAttribute('aria-selected'), 'true');
    const [qa] = await f.server.requests('/api/chat/photo-qa');
    assert.ok(qa, 'the question reached the server');
    const file = join(OUT, 'lightbox-answer.png');
    await f.page.screenshot({ path: file });
    console.log(`screenshot: ${file}`);

    const before = await shownName(f);
    await f.page.keyboard.press('ArrowRight');
    await until(async () => (await shownName(f)) !== before, { what: 'the next file' });
    assert.equal(await f.page.getByTestId('qa-entry').count(), 0);
    assert.equal(await f.page.getByTestId('qa-input').inputValue(), '');
    await f.page.keyboard.press('Escape');
    await until(async () => (await f.page.getByTestId('lightbox').count()) === 0, { what: 'closed' });
  });

  it('Enter on Next steps file after file, the focus staying on Next', async () => {
    await openLightboxLibrary(f);
    await f.page.locator('[data-media-id]').first().click();
    await f.page.getByTestId('lightbox').waitFor();
    const next = f.page.getByRole('button', { name: 'Next' });
    await focusOn(next);
    for (let i = 0; i < 3; i++) {
      const before = await shownName(f);
      await f.page.keyboard.press('Enter');
      await until(async () => (await shownName(f)) !== before, { what: `step ${i + 1}` });
      assert.equal(await f.page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Next');
    }
    await focusOn(f.page.getByRole('button', { name: 'Previous' }));
    const before = await shownName(f);
    await f.page.keyboard.press('Enter');
    await until(async () => (await shownName(f)) !== before, { what: 'a step back' });
    assert.equal(await f.page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Previous');
  });

  it('Left does nothing on the first file; a failed question points to the model settings', async () => {
    await f.server.control('POST', '/__control/advanced-model', { enabled: true, loaded: false });
    await openLightboxLibrary(f);
    const first = f.page.locator('[data-media-id]').first();
    const firstName = await first.getAttribute('aria-label');
    await first.click();
    await f.page.getByTestId('lightbox').waitFor();
    assert.equal(await f.page.getByRole('button', { name: 'Previous' }).isDisabled(), true);
    await f.page.keyboard.press('ArrowLeft');
    assert.equal(await shownName(f), firstName);

    await f.page.keyboard.press('Escape');
    await f.page.locator('[data-media-id="3"]').click();
    await f.page.getByTestId('qa-input').fill('What is this?');
    await f.page.getByTestId('qa-ask').click();
    await f.page.getByTestId('qa-error').waitFor();
    assert.match(await f.text('qa-error'), /The advanced model is not loaded\./);
    assert.equal(await f.page.getByTestId('qa-entry').count(), 0);
    await f.page.getByTestId('qa-error').getByRole('button', { name: 'Go to Settings → AI Models' }).click();
    assert.match(await f.text('settings-location'), /^\/settings\?tab=models&scrollTo=load-model&_t=\d+$/);
  });

  it('edits copies from the context menu: Vimbrel download, the picker and a new default', async () => {
    f.shell.answer('list_photo_editors', () => [LINUX_DEFAULT, GIMP]);
    f.shell.answer('edit_copy_with_photo_editor', () => ({ status: 'opened', copyPath: '/tmp/edited/photo.png', editorName: 'gimp' }));
    await openLightboxLibrary(f);
    const tile = f.page.locator('[data-media-id="3"]');
    await tile.click({ button: 'right' });
    const menu = f.page.getByTestId('library-context-menu');
    assert.deepEqual((await menu.getByRole('menuitem').allTextContents()).slice(0, 4), [
      'Export',
      'Edit a copy with default image app',
      'Edit a copy with Vimbrel…Recommended',
      'Edit a copy with…',
    ]);
    await menu.getByRole('menuitem', { name: /Vimbrel/ }).click();
    const download = f.page.getByRole('dialog', { name: 'Download Vimbrel?' });
    await download.waitFor();
    assert.deepEqual(callsOf(f, 'edit_copy_with_vimbrel').at(-1).args, { fileId: 3 });
    await download.getByRole('button', { name: 'Cancel' }).click();
    assert.equal(await f.page.evaluate(() => document.activeElement?.getAttribute('data-media-id')), '3');

    await tile.click({ button: 'right' });
    await menu.getByRole('menuitem', { name: 'Edit a copy with…' }).click();
    const picker = f.page.getByRole('dialog', { name: 'Choose a photo editor' });
    await picker.locator('[data-photo-editor-row="gimp"]').waitFor();
    assert.deepEqual(callsOf(f, 'list_photo_editors').at(-1).args, { fileId: 3 });
    await picker.getByRole('button', { name: 'Set gimp as default' }).click();
    await until(async () => (await picker.count()) === 0, { what: 'picker closed' });
    assert.deepEqual(JSON.parse(await f.page.evaluate(() => localStorage.getItem('tovrin.library.photoEditor.default.v1'))), GIMP);

    await tile.click({ button: 'right' });
    await menu.getByRole('menuitem', { name: 'Edit a copy with gimp' }).click();
    await until(async () => (await f.page.getByTestId('editor-toast').textContent()) === 'Sent a copy to gimp.', { what: 'sent toast' });
    assert.deepEqual(callsOf(f, 'edit_copy_with_photo_editor').at(-1).args, { fileId: 3, editor: GIMP });
  });

  it('opens a video the page cannot play in the system player, and says why a file the shell refuses is not opened', async () => {
    await openLightboxLibrary(f);
    await f.server.control('POST', '/__control/rules', { path: '/api/media/8', method: 'GET', action: 'status', status: 500, body: 'disk read failed' });
    await f.page.locator('[data-media-id="8"]').click();
    const failed = f.page.getByTestId('video-error');
    await failed.waitFor();
    const open = failed.getByRole('button', { name: 'Open in system player' });
    await open.click();
    // The shell asks the server where the file is and hands the desktop that file, never a URL of the API.
    await until(() => f.shell.opened.some((p) => p.endsWith('/VID_20240503_130512.mp4')), { what: 'the video handed to the desktop' });
    const opened = f.shell.opened.at(-1);
    assert.ok(opened.startsWith('/') && !opened.includes('/api/'), opened);
    assert.deepEqual(callsOf(f, 'open_media_file').at(-1).args, { fileId: 8, kind: 'edit-video' });

    const said = (text) => until(async () => (await failed.textContent()).includes(`Could not open the system player: ${text}`), { what: text });
    const source = (body) => f.server.control('POST', '/__control/rules', { path: '/api/video-editor/source/8', method: 'GET', action: 'status', status: 200, body: JSON.stringify(body), times: 1 });
    // A relative path is refused though such a file exists beside the tests: only a file named in full is opened.
    await source({ path: 'package.json', filename: 'package.json', mimeType: 'video/mp4', size: 10 });
    await open.click();
    await said('The file is not on this computer: package.json');
    // An answer without the record's size is not read, as the shell does not read it.
    await source({ path: opened, filename: 'VID_20240503_130512.mp4', mimeType: 'video/mp4' });
    await open.click();
    await said("The file's place on this computer is not known: Could not parse resolver response: missing field `size`");
    assert.equal(f.shell.opened.filter((p) => p === opened).length, 1, 'nothing more was opened');
    await f.server.control('DELETE', '/__control/rules');
  });
});
