// Captions, translations and questions about a photo. The reference server
// runs no model: captions are the sample's words, translations come from small
// phrase tables (else the text marked as translated), and answers are built
// from the caption.
import { HttpError } from '../http/respond.js';
import { CAPTIONS } from '../library-query.js';

const LANGUAGES = ['en', 'zh-CN', 'zh-TW'];
const MAX_TEXT = 5000;
const MAX_QUESTION = 2000;
const CJK = /[\u4E00-\u9FFF\u3400-\u4DBF]/;

// Whole texts with a known translation.
const PHRASES = {
  'zh-CN': {
    'green meadow under a blue sky': '蓝天下的绿色草地',
    'sunrise over a field with the sun low in the sky': '田野上的日出，太阳低挂在天空',
    'portrait of a person smiling': '一个人微笑的肖像',
  },
  'zh-TW': {
    'green meadow under a blue sky': '藍天下的綠色草地',
    'sunrise over a field with the sun low in the sky': '田野上的日出，太陽低掛在天空',
    'portrait of a person smiling': '一個人微笑的肖像',
  },
  en: {
    '这张照片里有什么？': 'What is in this photo?',
    '這張照片裡有什麼？': 'What is in this photo?',
  },
};

// Words put into English one by one; longest first so that "照片" does not eat into a longer entry.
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

export function translate(text, targetLanguage) {
  const known = PHRASES[targetLanguage]?.[text];
  if (known) return known;
  if (targetLanguage === 'en') {
    let out = text;
    for (const [zh, en] of TO_ENGLISH) out = out.split(zh).join(` ${en} `);
    return out.replace(/\s+/g, ' ').trim();
  }
  if (CJK.test(text)) return text;
  return `${targetLanguage === 'zh-TW' ? '譯文' : '译文'}：${text}`;
}

function imageOr400(state, fileId) {
  if (!Number.isSafeInteger(fileId) || fileId <= 0) throw new HttpError(400, 'fileId must be a positive whole number');
  const file = state.fileById(String(fileId));
  if (!file) throw new HttpError(404, `no file ${fileId}`);
  if (!file.mimeType.startsWith('image/')) throw new HttpError(400, 'questions can only be asked about a photo');
  return file;
}

function textField(body, name, max) {
  const v = body[name];
  if (typeof v !== 'string' || v.trim() === '') throw new HttpError(400, `${name} must be a non-empty text`);
  if (v.length > max) throw new HttpError(400, `${name} is longer than ${max} characters`);
  return v;
}

/** Switches the advanced model on or off; on also counts as downloaded and loaded unless told otherwise. */
export function setAdvancedModel(state, { enabled, loaded }) {
  if (enabled !== undefined) state.models.advancedEnabled = enabled;
  if (loaded !== undefined) {
    state.models.modelLoaded = loaded;
    if (loaded) state.models.modelDownloaded = true;
  }
}

export function register(router) {
  router.get('/api/advanced-model/caption/:id', ({ state, params }) => {
    const file = state.fileById(params.id);
    if (!file) throw new HttpError(404, `no file ${params.id}`);
    return { fileId: file.id, caption: CAPTIONS[file.id] ?? null };
  });

  router.post('/api/advanced-model/translate', async ({ state, body }) => {
    const b = await body();
    const text = textField(b, 'text', MAX_TEXT);
    if (!LANGUAGES.includes(b.targetLanguage)) throw new HttpError(400, `targetLanguage must be one of ${LANGUAGES.join(', ')}`);
    if (state.chat?.translateFails) throw new HttpError(503, 'the translation model is not loaded');
    return { translation: translate(text, b.targetLanguage) };
  });

  router.post('/api/chat/photo-qa', async ({ state, body }) => {
    const b = await body();
    const file = imageOr400(state, b.fileId);
    const question = textField(b, 'question', MAX_QUESTION);
    if (!state.models.advancedEnabled) throw new HttpError(503, 'The advanced model is disabled. Turn it on in Settings → AI Models.');
    if (!state.models.modelLoaded) throw new HttpError(503, 'The advanced model is not loaded. Load it in Settings → AI Models.');
    const caption = CAPTIONS[file.id] ?? 'a picture';
    const chinese = /Respond in (Simplified|Traditional) Chinese/.exec(question);
    if (chinese?.[1] === 'Traditional') return { answer: `這張照片顯示：${translate(caption, 'zh-TW').replace(/^譯文：/, '')}。` };
    if (chinese) return { answer: `这张照片显示：${translate(caption, 'zh-CN').replace(/^译文：/, '')}。` };
    return { answer: `In ${file.filename} I can see **${caption}**.` };
  });
}

export function registerControl(router) {
  // Switches the advanced model on or off and marks it loaded, for the views that need it.
  router.post('/__control/advanced-model', async ({ state, body }) => {
    const { enabled, loaded } = await body();
    if ((enabled !== undefined && typeof enabled !== 'boolean') || (loaded !== undefined && typeof loaded !== 'boolean')) {
      throw new HttpError(400, 'enabled and loaded must be true or false');
    }
    setAdvancedModel(state, { enabled, loaded });
    return { enabled: state.models.advancedEnabled, loaded: state.models.modelLoaded };
  });
}
