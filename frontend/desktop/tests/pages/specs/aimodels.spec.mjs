import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { createFixture, disposeFixture, freshPagePerTest, until, untilInView } from '../lib/fixture.mjs';

describe('AI models tab against the reference server', () => {
  let f;

  before(async () => {
    f = await createFixture();
  });

  after(() => disposeFixture(f));
  freshPagePerTest(() => f);

  const count = () => f.page.getByTestId('tier2-count');

  it('downloads the missing models after the Internet warning, then deletes them after confirming', async () => {
    await f.open('aimodels?tab=models');
    await until(async () => (await count().getAttribute('data-total')) === '8', { what: 'the model list' });
    assert.equal(await count().getAttribute('data-present'), '0');
    assert.equal(await f.page.locator('[data-model-id="minilm-vocab"]').getAttribute('data-companion-of'), 'minilm');

    f.shell.answer('host:dialog:message', () => true);
    await f.page.getByTestId('tier2-download-missing-button').click();
    await until(async () => (await count().getAttribute('data-present')) === '8', { what: 'all models present' });
    const warning = f.shell.calls.find((c) => c.name === 'host:dialog:message' && c.args.title === 'Internet access required');
    assert.ok(warning, 'the download asked first');
    assert.equal(await f.page.getByTestId('tier2-download-missing-button').count(), 0);
    assert.equal(await f.text('tier2-count'), '8/8 present');

    await f.page.getByTestId('tier2-delete-all-button').click();
    assert.match(await f.text('tier2-delete-confirm'), /Delete all 8 Standard AI models\?/);
    await f.page.getByTestId('tier2-delete-confirm-button').click();
    await until(async () => (await count().getAttribute('data-present')) === '0', { what: 'the models gone' });
    assert.equal(await f.page.getByTestId('tier2-delete-confirm').count(), 0);
  });

  it('switches Advanced AI on, pulls and loads the model, and a deep link scrolls to it', async () => {
    await f.open('aimodels?tab=models');
    const toggle = f.page.getByTestId('tier3-toggle');
    await toggle.waitFor();
    assert.equal(await toggle.getAttribute('aria-pressed'), 'false');
    await toggle.click();
    await f.page.getByTestId('tier3-details').waitFor();
    assert.equal(await f.page.getByTestId('family-button-gemma4').getAttribute('aria-checked'), 'true');
    // 16 GB in the reference machine: the 32 GB size is listed but cannot be chosen before the pull.
    assert.equal(await f.page.getByTestId('size-annotation-27b').getAttribute('data-warn'), 'true');

    f.shell.answer('host:dialog:message', () => true);
    await f.page.getByRole('button', { name: 'Pull E4B via Ollama' }).click();
    await f.page.getByText('E4B ready (via Ollama)').waitFor();
    await f.page.getByRole('button', { name: 'Load into Memory' }).click();
    await f.page.getByText('Loaded — ready for AI Chat and caption generation.').waitFor();
    assert.equal((await f.server.control('GET', '/api/advanced-model')).loaded, true);

    // As on a slow machine: the section with the heading is drawn 6 s after the link is followed.
    await f.server.control('POST', '/__control/rules', { path: '/api/advanced-model', method: 'GET', action: 'delay', ms: 6000, times: 1 });
    await f.open(`aimodels?tab=models&scrollTo=load-model&_t=${Date.now()}`);
    const heading = f.page.locator('#load-model');
    await untilInView(f, heading, 'the model heading in view');
    await f.server.control('DELETE', '/__control/rules');

    await f.server.emit('model:load-error', { error: 'OLLAMA_METAL_OOM:16:compute graph' });
    await f.page.getByText('Not enough GPU memory').waitFor();
    assert.match(await f.text('memory-message'), /This computer has 16 GB of memory/);
  });

  it('tells the user to install Ollama when the server does not find it, and says when its page cannot be opened', async () => {
    await f.server.control('POST', '/__control/advanced-model-state', { ollamaAvailable: false, totalMemoryGB: 16 });
    await f.open('aimodels?tab=models');
    await f.page.getByText('Ollama not detected').waitFor();
    assert.equal(await f.text('memory-status'), 'Install Ollama (see above) to load and run the model.');
    f.shell.answer('host:dialog:message', () => true);
    await f.page.getByTestId('ollama-download-link').click();
    await until(() => f.shell.opened.includes('https://ollama.com/download'), { what: 'the download page opened' });

    f.shell.desktopHasHandler = false;
    await f.page.getByTestId('ollama-download-link').click();
    await until(
      () => f.shell.calls.some((c) => c.name === 'host:dialog:message' && c.args.kind === 'error' && c.args.message.startsWith('Could not open the Ollama download page. Please try again.\n\nFailed to open URL: The desktop could not open the target')),
      { what: 'the failure said' },
    );
  });
});
