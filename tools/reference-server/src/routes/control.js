// Test controls, mounted only with TOVRIN_REFERENCE_CONTROL=1. They follow the API's token and
// nonce rules. Process-level effects go through `actions`, which main.js provides.
import { HttpError } from '../http/respond.js';
import { FAILURE_CAUSES } from '../options.js';
import { writeFailStarts } from '../data-files.js';

function occupantFrom(value) {
  if (value === undefined || value === null) return null;
  const ok =
    typeof value === 'object' &&
    typeof value.name === 'string' &&
    Number.isInteger(value.pid) &&
    value.pid >= 0 &&
    value.pid <= 4294967295;
  if (!ok) throw new HttpError(400, 'occupant must be {pid, name} or null');
  return { pid: value.pid, name: value.name };
}

function exitCodeFrom(value, fallback) {
  if (value === undefined) return fallback;
  if (!Number.isInteger(value) || value < 0 || value > 255) throw new HttpError(400, 'code must be 0 to 255');
  return value;
}

// Process exits wait until the answer has left, so the caller sees it.
function afterAnswer(res, fn) {
  res.once('finish', fn);
}

export function register(router) {
  router.post('/__control/exit', async ({ body, res, actions }) => {
    const { code, afterMs = 0 } = await body();
    const exitCode = exitCodeFrom(code, 1);
    if (!Number.isInteger(afterMs) || afterMs < 0) throw new HttpError(400, 'afterMs must be a whole number');
    afterAnswer(res, () => actions.exit(exitCode, afterMs));
    return { ok: true, code: exitCode, afterMs };
  });

  router.post('/__control/fail', async ({ body, res, actions }) => {
    const { cause, occupant } = await body();
    if (!FAILURE_CAUSES.includes(cause)) throw new HttpError(400, `cause must be one of ${FAILURE_CAUSES.join(', ')}`);
    const who = occupantFrom(occupant);
    afterAnswer(res, () => actions.fail(cause, who));
    return { ok: true, cause };
  });

  router.post('/__control/grandchild', ({ actions }) => ({ pid: actions.startGrandchild() }));
  router.post('/__control/llama-server', ({ actions }) => ({ pid: actions.startLlamaServer() }));
  router.post('/__control/port-keeper', ({ actions }) => ({ pid: actions.startPortKeeper() }));

  router.post('/__control/instance-id', async ({ body, state }) => {
    const { instanceId } = await body();
    if (instanceId !== null && typeof instanceId !== 'string') throw new HttpError(400, 'instanceId must be a text or null');
    state.reportedInstanceId = instanceId;
    return { instanceId: state.identityInstanceId() };
  });

  router.post('/__control/status-code', async ({ body, state }) => {
    const { status } = await body();
    if (!Number.isInteger(status) || status < 200 || status > 599) throw new HttpError(400, 'status must be 200 to 599');
    state.statusCode = status;
    return { status };
  });

  router.post('/__control/emit', async ({ body, hub }) => {
    const { event, data } = await body();
    if (typeof event !== 'string' || event === '') throw new HttpError(400, 'event must be a text');
    return { delivered: hub.broadcast(event, data) };
  });

  router.post('/__control/tier', async ({ body, state, hub }) => {
    const { answer } = await body();
    if (answer !== null && (typeof answer !== 'object' || Array.isArray(answer))) {
      throw new HttpError(400, 'answer must be an object or null');
    }
    state.tierAnswer = answer;
    hub.broadcast('tier:changed', null);
    return { ok: true };
  });

  // The next `count` starts exit at once, as a server that crashes on start does.
  router.post('/__control/fail-next-starts', async ({ body, state }) => {
    const { count } = await body();
    if (!Number.isInteger(count) || count < 0 || count > 100) throw new HttpError(400, 'count must be 0 to 100');
    writeFailStarts(state.appSupport, count);
    return { count };
  });

  router.get('/__control/client-errors', ({ state }) => ({ reports: state.clientErrors }));
}
