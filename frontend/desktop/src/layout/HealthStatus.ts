import { useEffect, useState } from 'react';
import { apiBase } from '../api/client';
import { useServerEventHandler } from '../api/events';
import { DEFAULT_SERVER_STATUS, toServerStatus, type ServerStatus } from '../api/records';

export const HEALTH_STATUS_POLL_MS = 10_000;

/** The server's own health report and the browser's online flag, for the footer strip. */
export function useHealthStatus(): { status: ServerStatus; online: boolean } {
  const [status, setStatus] = useState<ServerStatus>(DEFAULT_SERVER_STATUS);
  const [online, setOnline] = useState(() => (typeof navigator === 'undefined' ? true : navigator.onLine !== false));

  useServerEventHandler('system:health', (payload: unknown) => setStatus(toServerStatus(payload)));

  useEffect(() => {
    let alive = true;
    const fetchStatus = async () => {
      try {
        // Token-free and without client headers: it must work while the token is being renewed.
        const res = await fetch(`${apiBase()}/api/status`, { cache: 'no-store' });
        if (!res.ok) return;
        const body: unknown = await res.json();
        if (alive) setStatus(toServerStatus(body));
      } catch (e) {
        console.warn('[HealthStatus] fetchStatus failed (server may be starting):', e instanceof Error ? e.message : String(e));
      }
    };
    void fetchStatus();
    const timer = setInterval(() => void fetchStatus(), HEALTH_STATUS_POLL_MS);
    const up = () => setOnline(true);
    const down = () => setOnline(false);
    window.addEventListener('online', up);
    window.addEventListener('offline', down);
    return () => {
      alive = false;
      clearInterval(timer);
      window.removeEventListener('online', up);
      window.removeEventListener('offline', down);
    };
  }, []);

  return { status, online };
}
