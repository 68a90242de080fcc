// AI chat: searches with a background summary (questions about a photo and
// translations are in photo-ai.js). There is no model: summaries are made from
// the sample captions, enough for the interface to show real-looking text.
import { HttpError } from '../http/respond.js';
import { captionOf, searchLibrary } from '../library-query.js';
import { setAdvancedModel } from './photo-ai.js';

const MAX_CLIENT_ID = 128;

/** What the chat controls set; defaults give a working advanced model. */
function chatSettings(state) {
  state.chat ??= { summary: 'text', summaryDelayMs: 300, translateFails: false };
  return state.chat;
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

export function registerControl(router) {
  // Switches the advanced model and how summaries and translations behave.
  router.post('/__control/chat', async ({ state, body }) => {
    const { advancedEnabled, summary, summaryDelayMs, translateFails } = await body();
    const settings = chatSettings(state);
    if (advancedEnabled !== undefined) {
      if (typeof advancedEnabled !== 'boolean') throw new HttpError(400, 'advancedEnabled must be true or false');
      setAdvancedModel(state, { enabled: advancedEnabled, loaded: advancedEnabled });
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
    return { advancedEnabled: state.models.advancedEnabled === true, ...settings };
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
