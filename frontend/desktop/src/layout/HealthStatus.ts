import { useEffect, useState } from 'react';
import { apiBase } from '../api/client';
import { useServerEventHandler } from '../api/events';
import { requestPlain } from '../api/request';
import { TimeLimitError } from '../api/timeLimit';
import { DEFAULT_SERVER_STATUS, toServerStatus, type ServerStatus } from '../api/records';
import { usePolling } from '../components/usePolling';

export const HEALTH_STATUS_POLL_MS = 10_000;
export const HEALTH_STATUS_REQUEST_MS = 8_000;

/**
 * The server's own health report and the browser's online flag, for the footer
 * strip; `known` is false after a read that failed, until the next good one.
 */
export function useHealthStatus(): { status: ServerStatus; online: boolean; known: boolean } {
  const [status, setStatus] = useState<ServerStatus>(DEFAULT_SERVER_STATUS);
  const [known, setKnown] = useState(true);
  const [online, setOnline] = useState(() => (typeof navigator === 'undefined' ? true : navigator.onLine !== false));

  useServerEventHandler('system:health', (payload: unknown) => {
    setStatus(toServerStatus(payload));
    setKnown(true);
  });

  usePolling(
    async (signal) => {
      try {
        // Token-free and without client headers: it must work while the token is being renewed.
        const res = await requestPlain(`${apiBase()}/api/status`, { cache: 'no-store', signal, timeLimitMs: HEALTH_STATUS_REQUEST_MS });
        const body = res.ok ? ((await res.json()) as unknown) : undefined;
        if (signal.aborted) return;
        // An error answer says nothing of the parts: they are unknown, not as last reported.
        if (body !== undefined) setStatus(toServerStatus(body));
        setKnown(body !== undefined);
      } catch (e) {
        console.warn('[HealthStatus] fetchStatus failed (server may be starting):', e instanceof Error ? e.message : String(e));
        // A read ended by the poll's stop says nothing; one that ran out of time does.
        if (!signal.aborted || signal.reason instanceof TimeLimitError) setKnown(false);
      }
    },
    HEALTH_STATUS_POLL_MS,
    { timeLimitMs: HEALTH_STATUS_REQUEST_MS },
  );

  useEffect(() => {
    const up = () => setOnline(true);
    const down = () => setOnline(false);
    window.addEventListener('online', up);
    window.addEventListener('offline', down);
    return () => {
      window.removeEventListener('online', up);
      window.removeEventListener('offline', down);
    };
  }, []);

  return { status, online, known };
}
