// People in the real shell with the reference server: a person's profile, the
// naming dialogs, and a face rebuild that starts while one of them is open.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { control, frameSettled, screenshotPage, startShell, stopShell, waitFor } from './harness.mjs';

const OUT = process.env.TOVRIN_E2E_OUT || path.resolve('e2e-output');

const card = (clusterId) => `//div[@data-testid="suggestion-card"][@data-cluster-id="${clusterId}"]`;
const button = (label, within = '') => `${within}//button[normalize-space()="${label}" or @aria-label="${label}"]`;
const dialog = (testId) => `[data-testid="${testId}"]`;
const within = (testId) => `//*[@data-testid="${testId}"]`;

describe('people in the shell', { timeout: 180000 }, () => {
  let run;
  let wd;
  const shown = (selector) => wd.run('return document.querySelector(arguments[0]) !== null', [selector]);
  const people = () => wd.run(`return [...document.querySelectorAll('[data-testid="person-card"]')].map((e) => e.textContent)`);
  const groups = () => wd.run(`return [...document.querySelectorAll('[data-testid="suggestion-card"]')].map((e) => e.dataset.clusterId)`);
  const rebuild = (state) => control(run.home, 'POST', '/__control/faces/rebuild', { state, done: state === 'running' ? 2 : 8, total: 8 });

  const screenshot = async (name) => console.log(`screenshot: ${await screenshotPage(run, path.join(OUT, name))}`);

  // The page has settled once the group cards are there and so is the merge
  // card the server offers: it is drawn above the list once its face crops
  // have loaded, and pushes the cards down then (a click meant for a card
  // lands beside it).
  async function peopleSettled(what) {
    await waitFor(what, async () => (await groups()).length > 0);
    const { suggestions } = await control(run.home, 'GET', '/api/faces/merge-suggestions');
    if (suggestions.length > 0) await waitFor('the merge card', () => shown('[data-testid="merge-suggestion"]'));
  }

  async function openPeople() {
    await wd.click('[data-testid="nav-people"]');
    await peopleSettled('the group cards');
  }

  before(async () => {
    run = await startShell({ TOVRIN_REFERENCE_CONTROL: '1' });
    wd = run.wd;
    await frameSettled(run);
    await openPeople();
    await waitFor('the event stream', async () => (await control(run.home, 'POST', '/__control/emit', { event: 'e2e:noop' })).delivered >= 1);
  });

  after(async () => {
    if (run) await stopShell(run);
  });

  it("opens a person's profile with the photos drawn", async () => {
    await wd.click('[data-testid="person-card"]');
    await waitFor('the profile', async () => (await wd.text('[data-testid="profile-name"]')) === 'Lena');
    await waitFor('the photo of the profile', () =>
      wd.run(`const img = document.querySelector('[data-testid="profile-photo-tile-6"] img'); return !!img && img.complete && img.naturalWidth > 0;`),
    );
    await screenshot('people-profile.png');
  });

  // Each overlay asks about people and groups that a rebuild replaces.
  const overlays = [
    { name: 'the profile panel', selector: dialog('person-profile-panel'), open: () => wd.click('[data-testid="person-card"]') },
    {
      name: 'the add-person dialog',
      selector: dialog('add-person-dialog'),
      open: async () => {
        await wd.click(button('Name this person', card(103)));
        await wd.click(button('+ Add as new person…', card(103)));
      },
    },
    { name: 'the photo view', selector: dialog('group-photo-dialog'), open: () => wd.click(`(${button('Open this photo', card(102))})[1]`) },
  ];
  for (const overlay of overlays) {
    it(`a face rebuild closes ${overlay.name}, and it stays closed when the rebuild ends`, async () => {
      if (!(await shown(overlay.selector))) await overlay.open();
      await waitFor(overlay.name, () => shown(overlay.selector));
      await rebuild('running');
      await waitFor('the rebuild screen', () => shown('[data-testid="people-rebuild"]'));
      assert.equal(await shown(overlay.selector), false);
      await rebuild('idle');
      await peopleSettled('the people page again');
      assert.equal(await shown(overlay.selector), false, `${overlay.name} came back`);
    });
  }

  it('names a group as a new person through the add-person dialog', async () => {
    await wd.click(button('Name this person', card(103)));
    await wd.click(button('+ Add as new person…', card(103)));
    const add = dialog('add-person-dialog');
    await waitFor('the highlighted face', () => wd.run(`return document.querySelectorAll('${add} [data-face-choice][data-selected="true"]').length === 1`));
    await wd.type(`${add} input[type="text"]`, 'Noor\uE007');
    await waitFor('the dialog to close', async () => !(await shown(add)));
    await waitFor('the new person', async () => (await people()).some((p) => p.startsWith('Noor')));
    await waitFor('the group to go', async () => !(await groups()).includes('103'));
    const saved = (await control(run.home, 'GET', '/__control/faces')).people.map((p) => p.name);
    assert.ok(saved.includes('Noor'), JSON.stringify(saved));
  });

  it('the photo view: a new person whose face assignment fails is listed at once, and the face then joins it', async () => {
    // Group 102's sample holds a face of group 101 too.
    await wd.click(`(${button('Open this photo', card(102))})[1]`);
    const view = dialog('group-photo-dialog');
    await wd.click(`${view} [aria-label="Face 4"]`);
    await control(run.home, 'POST', '/__control/rules', { path: '/api/faces/profiles/', prefix: true, method: 'POST', action: 'status', status: 500, body: '', times: 1 });
    await wd.type(`${view} input[type="text"]`, 'Ari');
    await wd.click(button('Save name', within('group-photo-dialog')));
    await waitFor('the failure', async () => (await wd.text(`${view} [role="alert"]`)) === 'Could not assign — try again');
    await waitFor('the new person on the page', async () => (await people()).some((p) => p.startsWith('Ari')));
    // The dialog offers the new person; the face goes to it instead of meeting a taken name.
    await wd.click(button('Ari', within('group-photo-dialog')));
    await waitFor('the dialog to close', async () => !(await shown(view)));
    const ari = (await control(run.home, 'GET', '/__control/faces')).people.filter((p) => p.name === 'Ari');
    assert.equal(ari.length, 1, 'one person, not a second one for the retry');
    const { faces } = await control(run.home, 'GET', '/api/faces/by-file/3');
    assert.deepEqual(
      faces.map((f) => [f.id, f.personId, f.clusterId]),
      [
        [4, ari[0].id, null],
        [5, null, 102],
      ],
    );
  });
});
