import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { createFixture, disposeFixture, freshPagePerTest, until, untilInView } from '../lib/fixture.mjs';

describe('indexing and developer tools against the reference server', () => {
  let f;

  before(async () => {
    f = await createFixture();
  });

  after(() => disposeFixture(f));
  freshPagePerTest(() => f);

  const byId = (id) => f.page.getByTestId(id);

  it('counts, failed files with Retry All, a confirmed thumbnail rebuild and the set-up link', async () => {
    const failed = Array.from({ length: 12 }, (_, i) => ({ path: `/library/2024/IMG_${i}.jpg`, error_msg: 'Could not decode image' }));
    await f.server.control('POST', '/__control/ingestion', { failed, counters: { stale_count: 2 } });
    await f.open('indexing?tab=indexing');
    await until(async () => (await byId('indexing-error-entry').count()) === 10, { what: 'ten failed files' });
    // The counts come from their own reads, which may land after the failed files.
    await until(async () => /^9Library$/.test(await f.text('card-library')), { what: 'the library count' });
    await until(async () => /^12Indexing errors$/.test(await f.text('card-errors')), { what: 'the error count' });
    assert.match(await f.text('stale-pipeline'), /2 files indexed with an older pipeline version/);
    assert.equal(await byId('indexing-error-entry').first().textContent(), 'IMG_0.jpgCould not decode image');
    assert.equal(await f.text('action-retry-failed'), 'Retry All');
    await byId('action-retry-failed').click();
    await until(async () => (await byId('indexing-message').textContent()) === '12 errors re-queued', { what: 'the retry notice' });
    await byId('indexing-errors').waitFor({ state: 'detached' });

    f.shell.answer('host:dialog:message', () => true);
    await byId('action-rebuild-thumbs').click();
    await until(async () => /^Rebuilt \d+ thumbnails? from originals\./.test((await byId('indexing-message').textContent()) ?? ''), {
      what: 'the rebuild notice',
    });
    const ask = f.shell.calls.findLast((c) => c.name === 'host:dialog:message');
    assert.equal(ask.args.buttons, 'okCancel');
    assert.deepEqual((await f.server.requests('/api/ingestion/regen-thumbs')).map((r) => r.search), ['?force=1']);

    // Basic tier: the inactive capabilities lead to the models tab.
    await byId('indexing-capabilities-card').locator('[data-capability="photo-search"] [data-cta="set-up"]').click();
    assert.match(await f.text('harness-location'), /^\/settings\?tab=models&scrollTo=load-model&_t=\d+$/);
  });

  it('advanced tier: a deep link to Generate Captions, the caption job card and a re-index that warns about people', async () => {
    await f.server.control('POST', '/__control/tier', {
      answer: { tier: 'advanced', t2: { available: true }, t3: { enabled: true, ollamaInstalled: true, modelDownloaded: true, modelLoaded: true } },
    });
    await f.server.control('POST', '/__control/chat', { advancedEnabled: true });
    await f.open('indexing?tab=indexing&scrollTo=generate-captions');
    const generate = f.page.locator('#generate-captions');
    await generate.waitFor();
    await untilInView(f, generate, 'Generate Captions in view');
    await generate.click();
    await byId('confirm-enrich').waitFor();
    await byId('confirm-ok').click();
    await until(async () => (await byId('indexing-message').textContent())?.startsWith('Caption generation started'), { what: 'the start notice' });
    await byId('caption-generation-slot').getByTestId('caption-generation-card').waitFor();
    assert.equal(await generate.textContent(), 'Generating Captions…');

    await byId('action-reindex').click();
    await byId('reindex-people-warning').waitFor();
    await byId('confirm-ok').click();
    await until(async () => (await byId('indexing-message').count()) === 1 && (await f.text('indexing-message')) === '9 files queued for re-indexing', {
      what: 'the re-index notice',
    });
    // The server completes the run shortly after; the notice goes with it.
    await byId('indexing-message').waitFor({ state: 'detached' });
  });

  it('developer tools: a reviewed migration, then a three-click reset that pauses and restores computer sync', async () => {
    await f.open('indexing?tab=debug');
    const migration = byId('debug-migration');
    await migration.getByRole('button', { name: 'Preview migration' }).click();
    await until(async () => (await byId('migration-state').count()) === 1 && /^Plan ready — \d+ files will move\.$/.test(await f.text('migration-state')), {
      what: 'the plan',
    });
    const execute = byId('migration-execute');
    assert.equal(await execute.isDisabled(), true);
    await byId('migration-reviewed').check();
    await execute.click();
    await until(async () => /^Migration complete — \d+ files moved\.$/.test((await f.text('migration-state')) ?? ''), { what: 'the moved files' });
    await migration.getByText(/^Database backup: /).waitFor();

    const reset = byId('reset-button');
    await reset.click();
    await reset.click();
    await byId('reset-warning').waitFor();
    assert.equal((await f.server.requests('/api/debug/reset')).length, 0);
    await reset.click();
    await byId('reset-result').waitFor();
    const box = byId('computer-sync-paused');
    await box.waitFor();
    assert.equal((await f.server.control('GET', '/api/ingestion/status')).done, 0);
    await box.getByRole('button', { name: 'Restore from paired computer' }).click();
    await box.waitFor({ state: 'detached' });
    assert.equal((await f.server.control('GET', '/api/sync/status')).computerSyncPausedAfterReset, false);
  });
});
