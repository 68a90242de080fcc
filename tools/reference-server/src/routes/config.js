// Interface settings; stored in config.json of the data folder, which the shell reads too.
import { HttpError } from '../http/respond.js';

const ENUMS = {
  colorMode: ['light', 'auto', 'dark'],
  fontSize: ['small', 'medium', 'large'],
};

export function validateConfigPatch(patch) {
  if (!patch || typeof patch !== 'object' || Array.isArray(patch)) throw new HttpError(400, 'expected a JSON object');
  for (const [key, allowed] of Object.entries(ENUMS)) {
    if (key in patch && !allowed.includes(patch[key])) {
      throw new HttpError(400, `${key} must be one of ${allowed.join(', ')}`);
    }
  }
  if ('language' in patch && (typeof patch.language !== 'string' || patch.language === '')) {
    throw new HttpError(400, 'language must be a non-empty text');
  }
  return patch;
}

export function register(router) {
  router.get('/api/config', ({ state }) => state.config());
  router.patch('/api/config', async ({ state, body }) => state.patchConfig(validateConfigPatch(await body())));
}
