import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, beforeEach, describe, it } from 'node:test';
import { DESKTOP_VIEWPORT, createFixture, disposeFixture, focusOn, freshPagePerTest, resultsDir, until } from '../lib/fixture.mjs';
import { openLibrary, tileIds } from '../lib/library.mjs';

const OUT = resultsDir('export');

const tile = (f, id) => f.page.locator(`[data-media-id="${id}"]`);
const messages = (f) => f.shell.calls.filter((c) => c.name === 'host:dialog:message' && c.args.buttons === 'ok').map((c) => c.args);
const confirms = (f) => f.shell.calls.filter((c) => c.name === 'host:dialog:message' && c.args.buttons === 'okCancel').map((c) => c.args);

describe('export, duplicates and removal on the library page', () => {
  let f;

  before(async () => {
    f = await createFixture({ viewport: DESKTOP_VIEWPORT });
  });

  after(() => disposeFixture(f));
  freshPagePerTest(() => f);
  beforeEach(() => {
    f.shell.answer('host:dialog:open', () => '/home/tester/Exports');
    // The user confirms each question and closes each message.
    f.shell.answer('host:dialog:message', () => true);
  });

  it('exports the selection from the selection bar, then skips what the folder already has', async () => {
    await openLibrary(f, 'library-tools');
    await f.page.getByTestId('select-mode').click();
    await tile(f, 2).click();
    await tile(f, 1).click();
    const bar = f.page.getByRole('toolbar', { name: 'Selection actions' });
    await bar.waitFor();
    await bar.getByRole('button', { name: 'Export' }).click();
    const dialog = f.page.getByRole('dialog', { name: 'Export selected files' });
    await dialog.waitFor();
    assert.equal(await dialog.getAttribute('data-export-source'), 'library');
    // The server's suggestions arrive: the sample pictures' tags and their city.
    await f.page.getByTestId('export-label-suggestions').waitFor();
    assert.equal(await f.page.getByLabel('Where').inputValue(), 'Paris');
    await f.page.getByTestId('export-label-suggestions').getByRole('button', { name: 'sunrise' }).click();
    await until(async () => (await f.text('export-preview-panel')).includes('First file: 20240412-sunrise-paris (1).png'), { what: 'preview' });
    assert.equal(await f.page.getByTestId('export-submit').isDisabled(), true, 'no folder yet');
    await dialog.getByRole('button', { name: 'Choose folder' }).click();
    await until(async () => (await f.text('export-destination')) === '/home/tester/Exports', { what: 'folder' });
    const shot = join(OUT, 'export-dialog.png');
    await f.page.screenshot({ path: shot });
    console.log(`screenshot: ${shot}`);
    await f.page.getByTestId('export-submit').click();
    await dialog.waitFor({ state: 'detached' });
    assert.deepEqual(messages(f).at(-1), { message: 'Exported 2 files.', title: 'Export complete', kind: 'info', buttons: 'ok' });
    // The exported files leave the selection, so the bar goes.
    await bar.waitFor({ state: 'detached' });

    await tile(f, 1).click({ button: 'right' });
    await f.page.getByRole('menuitem', { name: 'Export' }).click();
    await dialog.waitFor();
    // The chosen folder carries over to the next opening.
    assert.equal(await f.text('export-destination'), '/home/tester/Exports');
    await f.page.getByTestId('export-submit').click();
    await dialog.waitFor({ state: 'detached' });
    assert.equal(messages(f).at(-1).message, '1 file was already exported to this folder and was skipped.');
  });

  it('Escape cancels a running export before the page sees it, and closes the dialog after', async () => {
    await openLibrary(f, 'library-tools');
    await f.server.control('POST', '/__control/rules', { path: '/api/library/export', method: 'POST', action: 'delay', ms: 10_000, times: 1 });
    await tile(f, 3).click({ button: 'right' });
    await f.page.getByRole('menuitem', { name: 'Export' }).click();
    const dialog = f.page.getByRole('dialog', { name: 'Export selected files' });
    await dialog.getByRole('button', { name: 'Choose folder' }).click();
    await until(async () => (await f.text('export-destination')) === '/home/tester/Exports', { what: 'folder' });
    await f.page.getByTestId('export-submit').click();
    await dialog.getByRole('button', { name: 'Cancel export' }).waitFor();
    await f.page.keyboard.press('Escape');
    await until(async () => (await f.page.getByTestId('export-error').count()) === 1, { what: 'cancel text' });
    assert.equal(await f.text('export-error'), 'Export canceled.');
    assert.equal(await dialog.isVisible(), true);
    await f.page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await f.server.control('DELETE', '/__control/rules');
  });

  it('four photos whose phone the server does not name cannot share {device}/{year}, and no phone is named; a part moved by keys stays selected and focused', async () => {
    await openLibrary(f, 'library-tools');
    await f.page.getByTestId('select-mode').click();
    // Four photos of 2024. The file records name no phone, as a real server's do, and two phones are known:
    // two phone folders cannot hold four files of one name.
    for (const id of [1, 2, 5, 6]) await tile(f, id).click();
    await f.page.getByRole('toolbar', { name: 'Selection actions' }).getByRole('button', { name: 'Export' }).click();
    const dialog = f.page.getByRole('dialog', { name: 'Export selected files' });
    await dialog.getByRole('button', { name: 'Choose folder' }).click();
    await until(async () => (await f.text('export-destination')) === '/home/tester/Exports', { what: 'folder' });
    await dialog.getByRole('radio', { name: /^Custom/ }).check();
    const box = dialog.getByPlaceholder('{device}/{year}-{month}/{originalFilename}');
    await box.fill('{device}/{year}');
    await f.page.keyboard.press('Tab');
    await until(async () => (await f.page.getByTestId('export-checks').count()) === 1, { what: 'refusal' });
    assert.equal(
      await f.text('export-checks'),
      'Custom path can give more than one file the same name ({device}/2024.png), as the device of some files is not known. Add {sequence} or another token that differs between the files.',
    );
    assert.equal(await f.page.getByTestId('export-submit').isDisabled(), true);

    // ‹ by Enter: {year} moves before the slash, stays selected and keeps the focus.
    const pressed = () => dialog.locator('[data-chip-action="select"][aria-pressed="true"]').allTextContents();
    const focused = () => f.page.evaluate(() => document.activeElement?.getAttribute('aria-label'));
    await focusOn(dialog.getByRole('button', { name: 'Move {year} left' }));
    await f.page.keyboard.press('Enter');
    await until(async () => (await box.inputValue()) === '{device}{year}/{ext}', { what: 'moved left' });
    assert.deepEqual(await pressed(), ['{year}']);
    assert.equal(await focused(), 'Move {year} left');
    // Space moves it first; with no ‹ left there, the focus goes to its ›.
    await f.page.keyboard.press('Space');
    await until(async () => (await box.inputValue()) === '{year}{device}/{ext}', { what: 'moved first' });
    assert.deepEqual(await pressed(), ['{year}']);
    assert.equal(await focused(), 'Move {year} right');
    // A token added now goes after the moved part.
    await dialog.getByRole('button', { name: 'Insert {sequence}' }).click();
    assert.equal(await box.inputValue(), '{year}{sequence}{device}/{ext}');
    await until(async () => (await f.page.getByTestId('export-checks').count()) === 0, { what: 'refusal gone' });
  });

  it('finds duplicates, merges all exact groups and keeps a group whose extra could not go to the trash', async () => {
    await openLibrary(f, 'library-tools');
    await f.server.control('POST', '/__control/library/trash-failures', { fileIds: [4] });
    await f.page.getByTestId('library-tools').click();
    await f.page.getByRole('menuitem', { name: 'Find Duplicates' }).click();
    const review = f.page.getByTestId('find-duplicates');
    await review.getByText('Scanned 6 photos across all devices').waitFor();
    assert.equal(await review.getByRole('tab', { name: 'Exact (2)' }).getAttribute('aria-selected'), 'true');
    await until(async () => (await review.locator('[data-testid="thumbnail-chip"] img').count()) === 4, { what: 'chip thumbnails' });
    const shot = join(OUT, 'find-duplicates.png');
    await f.page.screenshot({ path: shot });
    console.log(`screenshot: ${shot}`);
    await review.getByRole('button', { name: 'Merge All Exact Duplicates (2 groups)' }).click();
    await until(async () => (await review.getByTestId('duplicate-group').count()) === 1, { what: 'one group left' });
    assert.equal(confirms(f).at(-1).title, 'Merge all exact duplicates?');
    await review.getByText(/could not be moved to Trash/).waitFor();
    assert.equal(await review.getByRole('button', { name: 'Merge', exact: true }).isDisabled(), true);
    await review.getByRole('tab', { name: 'Similar (1)' }).click();
    await review.getByText('2 versions found').waitFor();
    await review.getByRole('button', { name: 'Keep all' }).click();
    await review.getByText('No similar photos found.').waitFor();
    await review.getByRole('button', { name: 'Close' }).click();
    // Closing reloads the grid without the moved files.
    await until(async () => (await tileIds(f)).join() === '7,6,5,8,3,9,1', { what: 'grid without 2 and 4' });
    await f.server.control('POST', '/__control/library/trash-failures', { fileIds: [] });
  });

  it('removes files to the trash with a notice for the ones that stayed on disk, and corrects screenshots', async () => {
    await openLibrary(f, 'library-tools');
    await f.server.control('POST', '/__control/library/trash-failures', { fileIds: [6] });
    await f.page.getByTestId('select-mode').click();
    await tile(f, 7).click();
    await tile(f, 6).click();
    await f.page.getByRole('toolbar', { name: 'Selection actions' }).getByRole('button', { name: 'Remove' }).click();
    await until(async () => (await tileIds(f)).join() === '5,8,3,9,1', { what: 'removed tiles' });
    assert.equal(confirms(f).at(-1).title, 'Remove 2 items from All Media?');
    const notice = f.page.getByTestId('trash-failure-notice');
    await notice.waitFor();
    assert.match(await notice.textContent(), /Removed from the library, but 1 file could not be moved to the Trash\./);
    await notice.getByRole('button', { name: 'Dismiss' }).click();
    await notice.waitFor({ state: 'detached' });

    await tile(f, 1).click({ button: 'right' });
    await f.page.getByRole('menuitem', { name: 'Mark as screenshot' }).click();
    await f.page.getByTestId('filter-screenshots').click();
    await until(async () => (await tileIds(f)).join() === '5,1', { what: 'two screenshots' });
  });
});
