import clsx from 'clsx';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { toBackendStatus, toServerIdentity, type BackendStatus } from '../api/backendStatus';
import { moveToServerPort } from '../api/events';
import { requestAnyStatus } from '../api/request';
import { TimeLimitError } from '../api/timeLimit';
import { usePolling } from '../components/usePolling';
import { callShell, isInShell } from '../shell/bridge';

export const STATUS_POLL_MS = 5_000;
export const PROBE_MS = 10_000;
export const PROBE_TIMEOUT_MS = 8_000;
export const UNRESPONSIVE_MS = 30_000;
export const RECOVERING_QUIET_MS = 10_000;

export interface BannerInputs {
  status: BackendStatus | null;
  recoveringMs: number;
  unresponsive: boolean;
  foreignPid: number | null;
}

export interface BannerModel {
  tone: 'down' | 'neutral';
  title: string;
  body: { key: string; values?: Record<string, unknown> } | null;
  restart: boolean;
}

function bodyFor(status: BackendStatus, pid: number | null): BannerModel['body'] {
  // A port the shell did not name is not guessed: the text then names none.
  const port = status.port;
  switch (status.cause) {
    case 'port_owned_by_other': {
      const who = status.occupant ? { name: status.occupant.name, pid: status.occupant.pid } : null;
      if (port === null) {
        return who ? { key: 'backend.health.portOwnedByOtherNoPort', values: who } : { key: 'backend.health.portOwnedByOtherUnknownNoPort' };
      }
      return who ? { key: 'backend.health.portOwnedByOther', values: { port, ...who } } : { key: 'backend.health.portOwnedByOtherUnknown', values: { port } };
    }
    case 'foreign_server': {
      // 0 is what an identity answer without a pid reads as; no server runs as pid 0.
      const known = pid ?? status.occupant?.pid ?? status.pid;
      return known ? { key: 'backend.health.foreignServer', values: { pid: known } } : { key: 'backend.health.foreignServerUnknown' };
    }
    default:
      return { key: 'backend.health.stopped' };
  }
}

/** Which banner the current knowledge calls for; null for none. */
export function bannerFor({ status, recoveringMs, unresponsive, foreignPid }: BannerInputs): BannerModel | null {
  if (!status) return null;
  if (foreignPid !== null) {
    return {
      tone: 'down',
      title: 'backend.health.title',
      body: bodyFor({ ...status, state: 'down', cause: 'foreign_server' }, foreignPid),
      restart: true,
    };
  }
  if (unresponsive && status.alive) {
    return { tone: 'down', title: 'backend.health.title', body: { key: 'backend.health.unresponsive' }, restart: true };
  }
  switch (status.state) {
    case 'healthy':
    case 'starting':
      return null;
    case 'recovering':
      return recoveringMs < RECOVERING_QUIET_MS
        ? null
        : { tone: 'neutral', title: 'backend.health.reconnecting', body: null, restart: false };
    default:
      return { tone: 'down', title: 'backend.health.title', body: bodyFor(status, null), restart: true };
  }
}

/** Watches the shell's view of the server and what the server itself answers. */
export function useBackendHealth(enabled: boolean) {
  const [status, setStatus] = useState<BackendStatus | null>(null);
  const [recoveringMs, setRecoveringMs] = useState(0);
  const [unresponsive, setUnresponsive] = useState(false);
  const [foreignPid, setForeignPid] = useState<number | null>(null);
  const [restarting, setRestarting] = useState(false);

  const mounted = useRef(true);
  const enabledNow = useRef(enabled);
  enabledNow.current = enabled;
  const statusRef = useRef<BackendStatus | null>(null);
  const recoveringSince = useRef<number | null>(null);
  const lastGoodProbe = useRef(Date.now());

  const statusPoll = usePolling(
    async (signal) => {
      if (!enabledNow.current) return;
      let next: BackendStatus;
      try {
        next = toBackendStatus(await callShell('get_backend_status'));
      } catch (e) {
        console.warn('[backend-health] get_backend_status failed:', e);
        return;
      }
      if (signal.aborted) return;
      // The shell restarts the server on its own; it may come back on another port (the port file's).
      if (next.state === 'healthy' && next.alive && next.port !== null) moveToServerPort(next.port);
      const now = Date.now();
      if (next.state === 'recovering') {
        recoveringSince.current ??= now;
        setRecoveringMs(now - recoveringSince.current);
      } else {
        recoveringSince.current = null;
        setRecoveringMs(0);
      }
      statusRef.current = next;
      setStatus(next);
    },
    enabled ? STATUS_POLL_MS : null,
  );

  const checkIdentity = useCallback(async (signal: AbortSignal) => {
    const expected = statusRef.current?.instanceId;
    if (!expected) return;
    try {
      const res = await requestAnyStatus('/api/desktop/identity', { signal, timeLimitMs: PROBE_TIMEOUT_MS });
      if (!res.ok) return;
      const identity = toServerIdentity(await res.json());
      if (!signal.aborted) setForeignPid(identity.instanceId === expected ? null : identity.pid);
    } catch (e) {
      console.warn('[backend-health] identity check failed:', e);
    }
  }, []);

  // One probe out at a time; each gives up at its own limit.
  const probePoll = usePolling(
    async (signal) => {
      if (!enabledNow.current) return;
      if (Date.now() - lastGoodProbe.current >= UNRESPONSIVE_MS) setUnresponsive(true);
      let good = false;
      try {
        const res = await requestAnyStatus('/api/status', { signal, cache: 'no-store', timeLimitMs: PROBE_TIMEOUT_MS });
        good = res.ok;
      } catch {
        good = false;
      }
      if (!mounted.current || (signal.aborted && !(signal.reason instanceof TimeLimitError))) return;
      if (good) {
        lastGoodProbe.current = Date.now();
        setUnresponsive(false);
        await checkIdentity(signal);
      } else if (Date.now() - lastGoodProbe.current >= UNRESPONSIVE_MS) {
        setUnresponsive(true);
      }
    },
    enabled ? PROBE_MS : null,
    { timeLimitMs: PROBE_TIMEOUT_MS },
  );

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    if (!enabled) return;
    lastGoodProbe.current = Date.now();
    void statusPoll.join();
    void probePoll.join();
  }, [enabled, statusPoll, probePoll]);

  const restart = useCallback(async () => {
    setRestarting(true);
    try {
      await callShell('restart_backend');
    } catch (e) {
      console.error('[backend-health] restart_backend failed:', e);
      if (mounted.current) setRestarting(false);
      return;
    }
    if (!mounted.current) return;
    setRestarting(false);
    // The banner goes only once the server has answered again; ask now rather than at the next tick.
    void statusPoll.reload();
    void probePoll.join();
  }, [statusPoll, probePoll]);

  return {
    banner: bannerFor({ status, recoveringMs, unresponsive, foreignPid }),
    restarting,
    restart,
  };
}

export function BackendHealthBanner() {
  const inShell = isInShell();
  const { banner, restarting, restart } = useBackendHealth(inShell);
  const { t } = useTranslation('common');
  if (!inShell || !banner) return null;
  return (
    <div
      role="alert"
      data-testid="backend-health-banner"
      data-tone={banner.tone}
      className={clsx(
        'flex shrink-0 items-center gap-4 border-b px-4 py-2',
        banner.tone === 'down'
          ? 'border-status-red/30 bg-status-red/10 text-status-red'
          : 'border-border bg-surface-raised text-text-secondary',
      )}
    >
      <div className="min-w-0 flex-1">
        <p className="text-base font-medium">{t(banner.title)}</p>
        {banner.body && <p className="text-sm">{t(banner.body.key, banner.body.values)}</p>}
      </div>
      {banner.restart && (
        <button
          type="button"
          className="shrink-0 rounded-md border border-status-red/40 px-3 py-1 text-sm font-medium hover:bg-status-red/10 disabled:opacity-60"
          disabled={restarting}
          onClick={() => void restart()}
          data-testid="backend-health-restart"
        >
          {restarting ? t('backend.health.restarting') : t('backend.health.restart')}
        </button>
      )}
    </div>
  );
}
