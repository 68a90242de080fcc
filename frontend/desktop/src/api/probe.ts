import { withTimeLimit } from './timeLimit';

/**
 * Whether a server answers 2xx on `port`, asked without the client's headers
 * (a server that just started may not know the token yet); false when it
 * refuses, cannot be reached or does not answer within `timeLimitMs`.
 */
export async function serverAnswersAt(port: number, timeLimitMs: number): Promise<boolean> {
  try {
    const res = await withTimeLimit(timeLimitMs, (signal) => fetch(`http://127.0.0.1:${port}/api/status`, { cache: 'no-store', signal }));
    return res.ok;
  } catch {
    return false;
  }
}
