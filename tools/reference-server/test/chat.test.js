// Chat searches with summaries, photo questions, translation and the caption job.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { apiCall, eventStream, startInProcess, waitUntil } from './helpers.js';

test('a summarised search answers at once and announces its summary with the client id', async (t) => {
  const s = await startInProcess(t, { control: true });
  const events = await eventStream(t, s);
  await apiCall(s, 'POST', '/__control/chat', { summaryDelayMs: 0 });
  const answer = (await apiCall(s, 'POST', '/api/search', { q: 'meadow', summarize: true, summaryClientId: 'c-1' })).json();
  assert.deepEqual(answer.results.map((r) => r.fileId), [3]);
  assert.equal(typeof answer.elapsed_ms, 'number');
  const summary = await waitUntil(() => events.find((e) => e.event === 'search:summary'), { what: 'summary' });
  assert.equal(summary.data.summaryClientId, 'c-1');
  assert.match(summary.data.summary, /green meadow/);

  // Without summarize no event follows; with the error mode the event carries the error.
  await apiCall(s, 'POST', '/api/search', { q: 'meadow', summarize: false });
  await apiCall(s, 'POST', '/__control/chat', { summary: 'error' });
  await apiCall(s, 'POST', '/api/search', { q: 'dusk', summarize: true });
  await waitUntil(() => events.filter((e) => e.event === 'search:summary').length === 2, { what: 'second summary' });
  assert.deepEqual(events.filter((e) => e.event === 'search:summary')[1].data, { error: 'the model is not loaded' });
});

test('hostile chat bodies are refused', async (t) => {
  const s = await startInProcess(t);
  const cases = [
    ['/api/search', { q: 'x', summarize: 'yes' }],
    ['/api/search', { q: 'x', summarize: true, summaryClientId: 7 }],
    ['/api/search', { q: 'x', summarize: true, summaryClientId: 'x'.repeat(129) }],
    ['/api/chat/photo-qa', { fileId: '1; DROP TABLE files', question: 'what?' }],
    ['/api/chat/photo-qa', { fileId: -1, question: 'what?' }],
    ['/api/chat/photo-qa', { fileId: 1.5, question: 'what?' }],
    ['/api/chat/photo-qa', { fileId: 1, question: '   ' }],
    ['/api/chat/photo-qa', { fileId: 1, question: ['a'] }],
    ['/api/chat/photo-qa', { fileId: 1, question: 'x'.repeat(4001) }],
    ['/api/chat/photo-qa', { fileId: 7, question: 'what is this?' }],
    ['/api/advanced-model/translate', { text: 'hi', targetLanguage: 'de' }],
    ['/api/advanced-model/translate', { text: 42, targetLanguage: 'en' }],
  ];
  for (const [path, body] of cases) {
    assert.equal((await apiCall(s, 'POST', path, body)).status, 400, `${path} ${JSON.stringify(body)}`);
  }
  assert.equal((await apiCall(s, 'POST', '/api/chat/photo-qa', { fileId: 999, question: 'what?' })).status, 404);
});

test('photo questions and translations follow the requested language', async (t) => {
  const s = await startInProcess(t, { control: true });
  await apiCall(s, 'POST', '/__control/advanced-model', { enabled: true, loaded: true });
  const qa = async (question) => (await apiCall(s, 'POST', '/api/chat/photo-qa', { fileId: 3, question })).json().answer;
  assert.match(await qa('What is in it?'), /^In .+ I can see \*\*green meadow under a blue sky\*\*\./);
  assert.match(await qa('里面有什么？\n\nRespond in Simplified Chinese.'), /^这张照片/);
  assert.match(await qa('裡面有什麼？\n\nRespond in Traditional Chinese (Taiwan).'), /^這張照片/);

  const tr = async (text, targetLanguage) => apiCall(s, 'POST', '/api/advanced-model/translate', { text, targetLanguage });
  assert.deepEqual((await tr('篮球照片', 'en')).json(), { translation: 'basketball photos' });
  assert.deepEqual((await tr('A meadow.', 'zh-TW')).json(), { translation: '譯文：A meadow.' });
  await apiCall(s, 'POST', '/__control/chat', { translateFails: true });
  assert.equal((await tr('篮球', 'en')).status, 503);

  await apiCall(s, 'POST', '/__control/chat', { advancedEnabled: false });
  assert.equal((await apiCall(s, 'GET', '/api/advanced-model')).json().settings.enabled, false);
  await apiCall(s, 'POST', '/__control/chat', { advancedEnabled: true });
  assert.equal((await apiCall(s, 'GET', '/api/advanced-model')).json().settings.enabled, true);
});

test('the caption job can be set, paused and resumed', async (t) => {
  const s = await startInProcess(t, { control: true });
  const job = async () => (await apiCall(s, 'GET', '/api/advanced-model/captioning')).json();
  assert.equal((await apiCall(s, 'POST', '/__control/captioning', { job: { running: true } })).status, 400);
  await apiCall(s, 'POST', '/__control/captioning', { job: { running: true, paused: false, done: 2, total: 6, captioned: 2 } });
  await apiCall(s, 'POST', '/api/advanced-model/captioning/pause');
  assert.deepEqual(await job(), { running: true, paused: true, done: 2, total: 6, captioned: 2 });
  await apiCall(s, 'POST', '/api/advanced-model/captioning/resume');
  assert.equal((await job()).paused, false);
  await apiCall(s, 'POST', '/__control/captioning', { job: null });
  assert.equal((await job()).running, false);
});
