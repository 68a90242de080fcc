// The duplicate review in the real shell with the reference server: pictures
// clicked in WebKitGTK, and removals that ask in the shell's own dialog.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { ANSWER_OK, control, frameSettled, pressKey, requestsTo, screenshotPage, startShell, stopShell, waitFor, windowsNamed } from './harness.mjs';

const OUT = process.env.TOVRIN_E2E_OUT || path.resolve('e2e-output');
const TRASH = '/api/library/trash-duplicates';
const review = '[data-testid="find-duplicates"]';
const tab = (name) => `//*[@data-testid="find-duplicates"]//button[@role="tab"][starts-with(normalize-space(), "${name}")]`;
const button = (label) => `//*[@data-testid="find-duplicates"]//button[starts-with(normalize-space(), "${label}")]`;

describe('duplicate review in the shell', { timeout: 180000 }, () => {
  let run;
  let wd;
  const shown = (selector) => wd.run('return document.querySelector(arguments[0]) !== null', [selector]);
  const groups = () => wd.run(`return document.querySelectorAll('${review} [data-testid="duplicate-group"]').length`);
  // The file name on the row of the chosen keeper.
  const keeper = () => wd.run(`return document.querySelector('${review} input[type="radio"]:checked')?.parentElement.textContent ?? null`);
  const listed = async () => (await control(run.home, 'GET', '/api/files?limit=50')).files.map((f) => f.id);
  const tiles = () => wd.run(`return [...document.querySelectorAll('[data-media-id]')].map((e) => Number(e.dataset.mediaId))`);
  const holds = (list, kept, gone) => kept.every((id) => list.includes(id)) && gone.every((id) => !list.includes(id));

  // Answers the shell's question with a key once it shows; Escape cancels it.
  async function answer(title, key) {
    pressKey(await waitFor(`the question "${title}"`, () => windowsNamed(title, run.home)[0]), key);
    await waitFor('the question to close', () => windowsNamed(title, run.home).length === 0);
  }

  before(async () => {
    run = await startShell({ TOVRIN_REFERENCE_CONTROL: '1' });
    wd = run.wd;
    await frameSettled(run);
    await wd.click('[data-testid="nav-library"]');
    await waitFor('the tiles', async () => (await tiles()).length > 0);
    await wd.click('[data-testid="library-tools"]');
    await wd.click('//button[@role="menuitem"][normalize-space()="Find Duplicates"]');
    await waitFor('the exact groups', async () => (await shown(review)) && (await groups()) === 2);
  });

  after(async () => {
    if (run) await stopShell(run);
  });

  it('a similar group: the picture opens the comparison and leaves the keeper alone', async () => {
    await wd.click(tab('Similar'));
    await waitFor('the similar group', async () => (await groups()) === 1);
    const before = await keeper();
    assert.match(before, /IMG_20240615_164455\.png/);
    // The other version's picture, as drawn in the review.
    await wd.click('(//*[@data-testid="find-duplicates"]//*[@data-testid="thumbnail-chip"])[2]');
    await waitFor('the comparison', () => shown('[data-testid="compare-backdrop"]'));
    await screenshotPage(run, path.join(OUT, 'duplicates-compare.png')).then((f) => console.log(`screenshot: ${f}`));
    await wd.press('\uE00C');
    await waitFor('the comparison to close', async () => !(await shown('[data-testid="compare-backdrop"]')));
    assert.equal(await keeper(), before);
  });

  it('Delete Others asks in the shell: Cancel sends nothing, Delete moves only the other version', async () => {
    await control(run.home, 'DELETE', '/__control/requests');
    await wd.click(button('Delete Others'));
    await answer('Delete the other versions?', 'Escape');
    await wd.click(button('Delete Others'));
    await answer('Delete the other versions?', ANSWER_OK);
    await waitFor('the group to go', async () => (await groups()) === 0);
    const sent = await requestsTo(run.home, TRASH);
    assert.equal(sent.length, 1, 'one request, for the confirmed removal');
    assert.ok(holds(await listed(), [1, 2, 3, 4, 6], [5]), 'the keeper stays, the other version goes');
  });

  it('Merge All asks in the shell and merges both exact groups', async () => {
    await wd.click(tab('Exact'));
    await wd.click(button('Merge All Exact Duplicates'));
    await answer('Merge all exact duplicates?', ANSWER_OK);
    await waitFor('the exact groups to go', async () => (await groups()) === 0);
    assert.ok(holds(await listed(), [1, 3, 6], [2, 4]), 'the keepers stay, the copies go');
    await wd.click(button('Close'));
    await waitFor('the library without the removed files', async () => holds(await tiles(), [1, 3, 6], [2, 4, 5]));
  });
});
