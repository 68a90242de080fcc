// Machine capabilities and the page's error reports.
import { cpus, platform, totalmem } from 'node:os';
import { HttpError } from '../http/respond.js';

const MAX_KEPT_REPORTS = 200;

export function register(router) {
  router.get(
    '/api/system/capabilities',
    () => ({
      totalMemoryGB: Math.round((totalmem() / 2 ** 30) * 10) / 10,
      cpuCount: cpus().length,
      platform: platform(),
    }),
    { auth: 'public' },
  );

  // The page posts these without a token (it may not have one yet); they are only logged.
  router.post(
    '/api/client-error',
    async ({ body, state, log }) => {
      const report = await body();
      if (!report || typeof report !== 'object' || Array.isArray(report) || typeof report.message !== 'string') {
        throw new HttpError(400, 'a report needs a "message" text');
      }
      const kept = {
        message: report.message,
        stack: typeof report.stack === 'string' ? report.stack : undefined,
        source: typeof report.source === 'string' ? report.source : undefined,
        url: typeof report.url === 'string' ? report.url : undefined,
        receivedAt: new Date().toISOString(),
      };
      state.clientErrors.push(kept);
      if (state.clientErrors.length > MAX_KEPT_REPORTS) state.clientErrors.shift();
      log.error(`[reference-server] client error (${kept.source ?? 'unknown'}): ${JSON.stringify(kept.message)}`);
      return { ok: true };
    },
    { auth: 'public' },
  );
}
