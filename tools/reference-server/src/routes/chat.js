// AI chat: searches with a background summary, questions about one photo, and
// translation of short texts. There is no model: answers are made from the sample
// captions and a small phrase table, enough for the interface to show real-looking text.
import { HttpError } from '../http/respond.js';
import { captionOf, searchLibrary } from '../library-query.js';

const LANGUAGES = ['en', 'zh-CN', 'zh-TW'];
const MAX_TEXT = 4000;
const MAX_CLIENT_ID = 128;
const CJK = /[\u4E00-\u9FFF\u3400-\u4DBF]/;

// Longest phrases first so that "照片" does not eat into a longer entry.
const TO_ENGLISH = [
  ['篮球', 'basketball'],
  ['籃球', 'basketball'],
  ['日出', 'sunrise'],
  ['草地', 'meadow'],
  ['天空', 'sky'],
  ['网站', 'website'],
  ['網站', 'website'],
  ['测试图片', 'test images'],
  ['測試圖片', 'test images'],
  ['照片', 'photos'],
  ['图片', 'images'],
  ['圖片', 'images'],
];

/** What the chat controls set; defaults give a working advanced model. */
function chatSettings(state) {
  state.chat ??= { summary: 'text', summaryDelayMs: 300, translateFails: false };
  return state.chat;
}

function text(value, name, { required = true } = {}) {
  if (typeof value !== 'string') throw new HttpError(400, `${name} must be a text`);
  if (required && value.trim() === '') throw new HttpError(400, `${name} must not be empty`);
  if (value.length > MAX_TEXT) throw new HttpError(400, `${name} is longer than ${MAX_TEXT} characters`);
  return value;
}

export function translate(value, targetLanguage) {
  if (targetLanguage === 'en') {
    let out = value;
    for (const [zh, en] of TO_ENGLISH) out = out.split(zh).join(` ${en} `);
    return out.replace(/\s+/g, ' ').trim();
  }
  if (CJK.test(value)) return value;
  return `${targetLanguage === 'zh-TW' ? '譯文' : '译文'}：${value}`;
}

function summaryText(q, results) {
  if (results.length === 0) return `Nothing in the library matches "${q}".`;
  const lines = results.slice(0, 5).map((r) => {
    const caption = captionOf(r.fileId);
    return caption ? `- ${r.filename}: ${caption}` : `- ${r.filename}`;
  });
  const more = results.length > 5 ? `\n…and ${results.length - 5} more.` : '';
  return `Found ${results.length} item(s) for "${q}":\n${lines.join('\n')}${more}`;
}

/** POST /api/search: the library search, timed, with an optional summary event afterwards. */
export function chatAwareSearch({ state, hub, now = Date.now }, body) {
  const started = now();
  const answer = searchLibrary(state, body);
  const { summarize = false, summaryClientId } = body;
  if (typeof summarize !== 'boolean') throw new HttpError(400, 'summarize must be true or false');
  if (summaryClientId !== undefined && (typeof summaryClientId !== 'string' || summaryClientId.length > MAX_CLIENT_ID)) {
    throw new HttpError(400, `summaryClientId must be a text of at most ${MAX_CLIENT_ID} characters`);
  }
  const settings = chatSettings(state);
  if (summarize && settings.summary !== 'none') {
    const payload =
      settings.summary === 'error'
        ? { error: 'the model is not loaded' }
        : { summary: summaryText(body.q, answer.results) };
    if (summaryClientId !== undefined) payload.summaryClientId = summaryClientId;
    setTimeout(() => hub.broadcast('search:summary', payload), settings.summaryDelayMs).unref();
  }
  return { ...answer, elapsed_ms: Math.max(0, now() - started) };
}

function fileIdOf(value) {
  if (typeof value === 'number' && Number.isSafeInteger(value) && value >= 0) return String(value);
  if (typeof value === 'string' && /^\d{1,15}$/.test(value)) return value;
  throw new HttpError(400, 'fileId must be a whole number');
}

export function register(router) {
  router.post('/api/chat/photo-qa', async ({ state, body }) => {
    const { fileId, question } = await body();
    const file = state.fileById(fileIdOf(fileId));
    if (!file) throw new HttpError(404, `no file ${fileId}`);
    if (!file.mimeType.startsWith('image/')) throw new HttpError(400, 'only photos can be asked about');
    const q = text(question, 'question');
    const caption = captionOf(file.id) || 'an image without a caption yet';
    const zh = /Respond in (Simplified|Traditional) Chinese/.exec(q);
    if (zh) return { answer: `${zh[1] === 'Traditional' ? '這張照片' : '这张照片'}（${file.filename}）：${caption}。` };
    return { answer: `In ${file.filename} I can see ${caption}.` };
  });

  router.post('/api/advanced-model/translate', async ({ state, body }) => {
    const { text: value, targetLanguage } = await body();
    text(value, 'text', { required: false });
    if (!LANGUAGES.includes(targetLanguage)) throw new HttpError(400, `targetLanguage must be one of ${LANGUAGES.join(', ')}`);
    if (chatSettings(state).translateFails) throw new HttpError(503, 'the translation model is not loaded');
    return { translation: translate(value, targetLanguage) };
  });
}

export function registerControl(router) {
  // Switches the advanced model and how summaries and translations behave.
  router.post('/__control/chat', async ({ state, body }) => {
    const { advancedEnabled, summary, summaryDelayMs, translateFails } = await body();
    const settings = chatSettings(state);
    if (advancedEnabled !== undefined) {
      if (typeof advancedEnabled !== 'boolean') throw new HttpError(400, 'advancedEnabled must be true or false');
      state.advancedEnabled = advancedEnabled;
    }
    if (summary !== undefined) {
      if (!['text', 'error', 'none'].includes(summary)) throw new HttpError(400, 'summary must be text, error or none');
      settings.summary = summary;
    }
    if (summaryDelayMs !== undefined) {
      if (!Number.isInteger(summaryDelayMs) || summaryDelayMs < 0 || summaryDelayMs > 600_000) {
        throw new HttpError(400, 'summaryDelayMs must be 0 to 600000');
      }
      settings.summaryDelayMs = summaryDelayMs;
    }
    if (translateFails !== undefined) {
      if (typeof translateFails !== 'boolean') throw new HttpError(400, 'translateFails must be true or false');
      settings.translateFails = translateFails;
    }
    return { advancedEnabled: state.advancedEnabled === true, ...settings };
  });

  // Sets the caption job that GET /api/advanced-model/captioning answers; null forgets it.
  router.post('/__control/captioning', async ({ state, body }) => {
    const { job } = await body();
    if (job === null) {
      state.captioning = null;
      return { job: null };
    }
    const ok =
      typeof job === 'object' &&
      !Array.isArray(job) &&
      typeof job.running === 'boolean' &&
      typeof job.paused === 'boolean' &&
      ['done', 'total', 'captioned'].every((k) => Number.isInteger(job[k]) && job[k] >= 0);
    if (!ok) throw new HttpError(400, 'job must be {running, paused, done, total, captioned} or null');
    state.captioning = { running: job.running, paused: job.paused, done: job.done, total: job.total, captioned: job.captioned };
    return { job: state.captioning };
  });
}
