import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { createFixture, disposeFixture, freshPagePerTest, resultsDir, streamOpen, until } from '../lib/fixture.mjs';

const OUT = resultsDir('chat');

/** Opens the chat with an empty conversation. */
async function openChat(f, chatSettings) {
  await f.server.control('POST', '/__control/chat', chatSettings);
  await f.open('chat');
  await f.page.evaluate(() => localStorage.removeItem('tovrin-desktop-chat'));
  await f.page.reload();
  await f.page.getByTestId('chat-empty').waitFor();
}

async function ask(f, text) {
  await f.page.getByTestId('chat-input').fill(text);
  await f.page.getByTestId('chat-input').press('Enter');
}

describe('AI chat and caption card against the reference server', () => {
  let f;

  before(async () => {
    f = await createFixture({ viewport: { width: 1100, height: 760 } });
  });

  after(() => disposeFixture(f));
  freshPagePerTest(() => f);

  it('searches, receives the summary over the event stream, and clears the conversation in two steps', async () => {
    await openChat(f, { advancedEnabled: true, summary: 'text', summaryDelayMs: 1500 });
    await f.page.getByTestId('chat-attach').waitFor();
    await streamOpen(f);
    await ask(f, 'meadow');
    await f.page.getByTestId('chat-generating-summary').waitFor();
    assert.match(await f.text('chat-result-count'), /^1 result · \d+ms$/);
    assert.deepEqual(await f.page.getByTestId('chat-reason-badge').allTextContents(), ['Caption', 'Semantic']);
    await f.page.getByTestId('chat-summary-text').waitFor({ timeout: 10_000 });
    assert.match(await f.text('chat-summary-text'), /green meadow under a blue sky/);
    assert.equal(await f.page.getByTestId('chat-generating-summary').count(), 0);
    await until(async () => (await f.page.locator('[data-testid="chat-result-tile"] img').count()) === 1, { what: 'result thumbnail' });
    const file = join(OUT, 'chat-summary.png');
    await f.page.screenshot({ path: file });
    console.log(`screenshot: ${file}`);

    // The conversation is kept across a reload.
    await f.page.reload();
    await f.page.getByTestId('chat-summary-text').waitFor();
    await f.page.getByTestId('chat-clear').click();
    await f.page.getByTestId('chat-clear-cancel').click();
    assert.equal(await f.page.getByTestId('chat-user-message').count(), 1);
    await f.page.getByTestId('chat-clear').click();
    await f.page.getByTestId('chat-clear-confirm').click();
    await f.page.getByTestId('chat-empty').waitFor();
  });

  it('with the advanced model off, a Chinese query is searched in English without a summary or photo button', async () => {
    await openChat(f, { advancedEnabled: false });
    await ask(f, '草地');
    await f.page.getByTestId('chat-result-count').waitFor();
    assert.equal(await f.text('chat-translated-query'), 'Searching: meadow');
    assert.equal(await f.page.getByTestId('chat-attach').count(), 0);
    assert.equal(await f.page.getByTestId('chat-generating-summary').count(), 0);
  });

  it('asks about a photo chosen in the picker', async () => {
    await openChat(f, { advancedEnabled: true, summary: 'none' });
    await f.page.getByTestId('chat-attach').click();
    await f.page.getByTestId('chat-picker-input').fill('meadow');
    await f.page.getByTestId('chat-picker-result').first().click();
    await f.page.getByTestId('chat-attached').waitFor();
    assert.equal(await f.page.getByTestId('chat-input').getAttribute('placeholder'), 'Ask about this photo…');
    await ask(f, 'What is in it?');
    await f.page.getByTestId('chat-answer').waitFor();
    assert.match(await f.text('chat-answer'), /I can see \*\*green meadow under a blue sky\*\*\.$/);
    assert.equal(await f.page.getByTestId('chat-attached').count(), 0);
    await until(async () => (await f.page.locator('[data-testid="chat-user-message"] img').count()) === 1, { what: 'attached thumbnail' });
  });

  it('the caption card follows the job, pauses and resumes it, and goes away on reset', async () => {
    await f.server.control('POST', '/__control/captioning', { job: { running: true, paused: false, done: 7, total: 9, captioned: 7 } });
    await f.open('captions');
    await f.page.getByTestId('caption-generation-card').waitFor();
    assert.equal(await f.text('caption-percent'), '78%');
    await streamOpen(f);
    await f.server.emit('caption:working', { fileId: 3, fileName: 'meadow.png' });
    await until(async () => (await f.text('caption-progress-text')) === 'Generating caption for meadow.png…', { what: 'working photo' });
    await until(async () => (await f.page.locator('[data-testid="caption-working"] img').count()) === 1, { what: 'working thumbnail' });

    await f.page.getByTestId('caption-pause').click();
    await until(async () => (await f.text('caption-progress-text')) === 'Paused — 7 / 9 photos', { what: 'paused' });
    await f.page.getByTestId('caption-resume').click();
    await until(async () => (await f.page.getByTestId('caption-resume').count()) === 0, { what: 'resumed' });

    await f.server.emit('caption:complete', { done: 9, total: 9, captioned: 8 });
    await until(async () => (await f.page.getByTestId('caption-complete-message').count()) === 1, { what: 'complete' });
    assert.equal(await f.text('caption-complete-message'), '9 photos attempted — 8 captioned.');
    await f.server.emit('caption:reset', null);
    await until(async () => (await f.page.getByTestId('caption-generation-card').count()) === 0, { what: 'card hidden' });
    await f.server.control('POST', '/__control/captioning', { job: null });
  });
});
