// Captions, translations and photo questions on the sample library.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { apiCall, call, startInProcess } from './helpers.js';

test('captions come from the sample; files without one answer null, unknown ids 404', async (t) => {
  const s = await startInProcess(t);
  const cases = [
    ['3', 200, 'green meadow under a blue sky'],
    ['7', 200, null],
    ['999', 404, undefined],
    ['abc', 404, undefined],
  ];
  for (const [id, status, caption] of cases) {
    const r = await apiCall(s, 'GET', `/api/advanced-model/caption/${id}`);
    assert.equal(r.status, status, id);
    if (status === 200) assert.equal(r.json().caption, caption, id);
  }
  assert.equal((await call(s.port, 'GET', '/api/advanced-model/caption/3')).status, 403, 'the token is required');
});

test('translations use the phrase table, else mark the text; bad bodies are refused', async (t) => {
  const s = await startInProcess(t);
  const ok = async (body) => (await apiCall(s, 'POST', '/api/advanced-model/translate', body)).json().translation;
  assert.equal(await ok({ text: 'green meadow under a blue sky', targetLanguage: 'zh-TW' }), '藍天下的綠色草地');
  assert.equal(await ok({ text: '这张照片里有什么？', targetLanguage: 'en' }), 'What is in this photo?');
  assert.equal(await ok({ text: 'hello', targetLanguage: 'zh-CN' }), '译文：hello');
  for (const body of [
    {},
    { text: '', targetLanguage: 'en' },
    { text: 'x', targetLanguage: 'fr' },
    { text: 42, targetLanguage: 'en' },
    { text: 'x'.repeat(5001), targetLanguage: 'en' },
    { text: 'x', targetLanguage: ['en'] },
  ]) {
    assert.equal((await apiCall(s, 'POST', '/api/advanced-model/translate', body)).status, 400, JSON.stringify(body).slice(0, 60));
  }
});

test('photo questions need the model on and loaded, a photo and a question', async (t) => {
  const s = await startInProcess(t, { control: true });
  const ask = (body) => apiCall(s, 'POST', '/api/chat/photo-qa', body);
  const off = await ask({ fileId: 3, question: 'What is this?' });
  assert.equal(off.status, 503);
  assert.match(off.json().error, /disabled/);
  await apiCall(s, 'POST', '/__control/advanced-model', { enabled: true });
  assert.equal((await apiCall(s, 'GET', '/api/advanced-model')).json().settings.enabled, true);
  const notLoaded = await ask({ fileId: 3, question: 'What is this?' });
  assert.equal(notLoaded.status, 503);
  assert.match(notLoaded.json().error, /not loaded/);
  await apiCall(s, 'POST', '/__control/advanced-model', { loaded: true });

  const answer = (await ask({ fileId: 3, question: 'What is this?' })).json().answer;
  assert.match(answer, /\*\*green meadow under a blue sky\*\*/);
  const chinese = (await ask({ fileId: 3, question: '这是什么？\n\nRespond in Simplified Chinese.' })).json().answer;
  assert.equal(chinese, '这张照片显示：蓝天下的绿色草地。');

  for (const [body, status] of [
    [{ fileId: 7, question: 'x' }, 400],
    [{ fileId: '3', question: 'x' }, 400],
    [{ fileId: -1, question: 'x' }, 400],
    [{ fileId: 1.5, question: 'x' }, 400],
    [{ fileId: 999, question: 'x' }, 404],
    [{ fileId: 3, question: '   ' }, 400],
    [{ fileId: 3, question: 'x'.repeat(2001) }, 400],
    [{ fileId: 3 }, 400],
  ]) {
    assert.equal((await ask(body)).status, status, JSON.stringify(body).slice(0, 60));
  }
  assert.equal((await apiCall(s, 'POST', '/__control/advanced-model', { enabled: 'yes' })).status, 400);
});
