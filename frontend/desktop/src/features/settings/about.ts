import { isPlainObject, serverVersionText, toServerStatus, type ServerStatus } from '../../api/records';
import { requestJson } from '../../api/request';

export const DASH = '—';

/** The server's status. */
export async function fetchAboutStatus(signal?: AbortSignal): Promise<ServerStatus> {
  return toServerStatus(await requestJson('/api/status', { signal }));
}

/** The number of library files, or null when the answer has none. */
export async function fetchFileTotal(signal?: AbortSignal): Promise<number | null> {
  const answer = await requestJson<unknown>('/api/files?limit=1', { signal });
  const total = isPlainObject(answer) ? answer.total : undefined;
  return typeof total === 'number' && Number.isFinite(total) && total >= 0 ? total : null;
}

export interface AboutRows {
  version: string;
  databaseOk: boolean;
  queue: { queued: number; processing: number } | null;
  platform: { platform: string; hostname: string } | null;
}

export function aboutRows(status: ServerStatus | null): AboutRows {
  if (!status) return { version: DASH, databaseOk: false, queue: null, platform: null };
  return {
    version: serverVersionText(status),
    databaseOk: status.db === 'ok',
    queue: status.ingestion,
    platform: { platform: status.platform || DASH, hostname: status.hostname || DASH },
  };
}
