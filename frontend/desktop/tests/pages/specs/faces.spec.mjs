import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { DESKTOP_VIEWPORT, createFixture, disposeFixture, freshPagePerTest, resultsDir, until } from '../lib/fixture.mjs';
import { groups, openPeople } from '../lib/library.mjs';

const OUT = resultsDir('faces');

const people = (f) => f.page.getByTestId('person-card').evaluateAll((els) => els.map((e) => e.textContent));
const card = (f, clusterId) => f.page.locator(`[data-testid="suggestion-card"][data-cluster-id="${clusterId}"]`);

/** A library photo's bytes, as a user would pick the same photo from disk. */
async function libraryPhoto(f, fileId) {
  const res = await fetch(`http://127.0.0.1:${f.server.port}/api/media/${fileId}`, { headers: { 'X-Tovrin-Token': f.server.token() } });
  assert.equal(res.status, 200);
  return Buffer.from(await res.arrayBuffer());
}

describe('face dialogs against the reference server', () => {
  let f;

  before(async () => {
    f = await createFixture({ viewport: DESKTOP_VIEWPORT });
  });

  after(() => disposeFixture(f));
  freshPagePerTest(() => f);

  it('the photo view names another face of the photo: a person of that face, out of its group', async () => {
    await openPeople(f, 'faces');
    // Group 102's sample is photo 3, which also holds a face of group 101.
    await card(f, 102).getByRole('button', { name: 'Open this photo' }).first().click();
    const dialog = f.page.getByTestId('group-photo-dialog');
    await dialog.getByAltText('Tap the correct face').waitFor();
    assert.equal(await dialog.getByRole('button', { name: 'Face 5' }).getAttribute('aria-current'), 'true');
    await dialog.getByRole('button', { name: 'Face 4' }).click();
    await dialog.getByLabel('Name').fill('lena');
    assert.equal(await dialog.getByRole('button', { name: 'Save name' }).isDisabled(), true);
    await dialog.getByText('This name already exists. Choose an existing person below.').waitFor();
    const file = join(OUT, 'photo-view.png');
    await f.page.screenshot({ path: file });
    console.log(`screenshot: ${file}`);
    await dialog.getByLabel('Name').fill('Ari');
    await dialog.getByRole('button', { name: 'Save name' }).click();
    await dialog.waitFor({ state: 'detached' });
    await until(async () => (await people(f)).some((p) => p.startsWith('Ari')), { what: 'the new person' });
    assert.deepEqual((await people(f)).sort(), ['Ari1 photo', 'Lena1 photo']);
    // The face left group 101; group 102 kept its own face.
    const suggestions = await (
      await fetch(`http://127.0.0.1:${f.server.port}/api/faces/clusters/suggestions`, { headers: { 'X-Tovrin-Token': f.server.token() } })
    ).json();
    assert.deepEqual(
      suggestions.suggestions.map((s) => [s.clusterId, s.faceCount]),
      [[101, 2], [102, 2], [103, 1]],
    );
  });

  it('adding a group as a new person highlights the group\'s face and names the whole group', async () => {
    await openPeople(f, 'faces');
    await card(f, 103).getByRole('button', { name: 'Name this person' }).click();
    await card(f, 103).getByRole('button', { name: '+ Add as new person…' }).click();
    const dialog = f.page.getByTestId('add-person-dialog');
    await dialog.getByText('This photo has more than one face. The highlighted face is this group. Choose another face if that is wrong.').waitFor();
    const choices = await dialog.locator('[data-face-choice]').evaluateAll((els) => els.map((e) => e.getAttribute('data-selected')));
    assert.deepEqual(choices, ['false', 'true']);
    await until(() => dialog.locator('img[alt="Face 2"]').evaluate((img) => img.complete && img.naturalWidth === 32), { what: 'face crop' });
    await dialog.getByLabel('Name').fill('Noor');
    const file = join(OUT, 'add-person-group.png');
    await f.page.screenshot({ path: file });
    console.log(`screenshot: ${file}`);
    await dialog.getByLabel('Name').press('Enter');
    await dialog.waitFor({ state: 'detached' });
    await until(async () => (await people(f)).some((p) => p.startsWith('Noor')), { what: 'the named group' });
    await until(async () => !(await groups(f)).includes('103'), { what: 'the group card to go' });
  });

  it('face search: several faces in an upload, results of the chosen one, then saved as a person', async () => {
    await openPeople(f, 'faces');
    await f.page.getByRole('button', { name: 'Search by Face' }).click();
    const dialog = f.page.getByTestId('face-search-dialog');
    await dialog.getByTestId('face-search-drop-input').setInputFiles({ name: 'two.png', mimeType: 'image/png', buffer: await libraryPhoto(f, 1) });
    await dialog.getByText('Multiple faces detected — tap the person you want to search for:').waitFor();
    await dialog.getByAltText('Face 1').click();
    // The first face looks like group 101's faces: photos 1, 2 and 3 (whose face is Ari's now).
    await until(async () => (await dialog.getByTestId('face-search-count').textContent()) === '3 results', { what: 'search results' });
    const tiles = await dialog.locator('[data-face-search-result]').evaluateAll((els) => els.map((e) => e.getAttribute('data-face-search-result')));
    assert.deepEqual(tiles.sort(), ['1', '2', '3']);
    await dialog.locator('[data-face-search-result="2"]').click();
    await f.page.getByTestId('face-search-preview').getByAltText('IMG_20240412_190211.png').waitFor();
    await f.page.keyboard.press('Escape');
    await f.page.getByTestId('face-search-preview').waitFor({ state: 'detached' });

    await dialog.getByRole('button', { name: 'Save as profile' }).click();
    const add = f.page.getByTestId('add-person-dialog');
    await add.getByAltText('Reference 1').waitFor();
    await add.getByLabel('Name').fill('Mira');
    await add.getByRole('button', { name: 'Create Profile' }).click();
    await add.waitFor({ state: 'detached' });
    await until(async () => (await people(f)).some((p) => p.startsWith('Mira')), { what: 'the saved person' });
    const saved = (await f.server.control('GET', '/__control/faces')).people.find((p) => p.name === 'Mira');
    assert.deepEqual(saved, { id: saved.id, name: 'Mira', embeddings: 1, referenceCrop: true });
  });

  it('a pasted photo is searched; missing face models are explained', async () => {
    await openPeople(f, 'faces');
    await f.page.getByRole('button', { name: 'Search by Face' }).click();
    const dialog = f.page.getByTestId('face-search-dialog');
    // The dialog's code loads on first use: a paste before it shows goes nowhere.
    await dialog.waitFor();
    const bytes = [...(await libraryPhoto(f, 6))];
    await f.page.evaluate((data) => {
      const dt = new DataTransfer();
      dt.items.add(new File([new Uint8Array(data)], '', { type: 'image/png' }));
      document.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true }));
    }, bytes);
    await until(async () => (await dialog.getByTestId('face-search-count').textContent()) === '1 result', { what: 'results of the pasted photo' });
    await dialog.getByRole('button', { name: 'Back' }).click();

    await f.server.control('POST', '/__control/faces/models', { available: false });
    await dialog.getByTestId('face-search-drop-input').setInputFiles({ name: 'p.png', mimeType: 'image/png', buffer: Buffer.from(bytes) });
    await dialog.getByText('Face models not downloaded yet — run AI indexing first.').waitFor();
    await f.server.control('POST', '/__control/faces/models', { available: true });
  });
});
