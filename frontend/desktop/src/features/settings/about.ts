import { apiBase, apiJson } from '../../api/client';
import { isPlainObject, serverVersionText, toServerStatus, type ServerStatus } from '../../api/records';

export const DASH = '—';

/** The server's status, asked without the client's headers. */
export async function fetchAboutStatus(): Promise<ServerStatus> {
  const res = await fetch(`${apiBase()}/api/status`);
  if (!res.ok) throw new Error(`status answered ${res.status}`);
  return toServerStatus(await res.json());
}

/** The number of library files, or null when the answer has none. */
export async function fetchFileTotal(): Promise<number | null> {
  const answer = await apiJson<unknown>('/api/files?limit=1');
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
