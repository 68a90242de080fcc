import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import clsx from 'clsx';
import type { Device } from '../../api/records';
import { relativeTime } from '../../i18n/relativeTime';
import { formatByteProgress, formatBytes } from '../../stores/format';
import type { SyncState, SyncStates } from '../../stores/syncStateStore';
import { presenceKey, presenceOf } from '../sync/presence';
import { byteBarPercent, deviceShownName, liveStateOf, orderDevices, paddedOrdinal } from './activityModel';

function ByteBar({ received, total, paused }: { received: number; total: number; paused: boolean }) {
  const { t } = useTranslation('activity');
  const pct = byteBarPercent(received, total);
  const value = Math.min(100, Math.max(0, total > 0 ? (received / total) * 100 : 0));
  return (
    <div
      role="progressbar"
      aria-label={t('devices.transferProgressLabel')}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={Math.round(value * 10) / 10}
      data-testid="sync-byte-progress"
      className="mt-2 h-1.5 w-full overflow-hidden rounded bg-surface-overlay"
    >
      <div className={clsx('h-full rounded', paused ? 'bg-status-yellow' : 'bg-status-green')} style={{ width: `${pct}%` }} />
    </div>
  );
}

function statusWord(entry: SyncState, t: (k: string) => string): string {
  if (entry.ended) return entry.ended.kind === 'cancelled' ? t('devices.syncCancelled') : t('devices.syncComplete');
  if (entry.mobileAppState === 'background') return t('devices.inBackgroundMayPause');
  if (entry.mobileSyncPhase === 'preparing') return t('devices.syncPreparing');
  if (entry.mobileSyncPhase === 'finalizing') return t('devices.syncFinishing');
  if (entry.mobileSyncPhase === 'paused') return t('devices.syncPaused');
  return t('devices.syncingNow');
}

function DeviceCard({ device, entry, now }: { device: Device; entry: SyncState | null; now: number }) {
  const { t } = useTranslation('activity');
  const name = deviceShownName(device);
  const shell = 'rounded-lg border border-border bg-surface p-3';
  const dot = (cls: string) => <span className={clsx('inline-block h-2 w-2 shrink-0 rounded-full', cls)} aria-hidden="true" />;

  if (entry) {
    const p = entry.progress;
    const total = p.bytesTotal ?? 0;
    const byteLine =
      total > 0
        ? formatByteProgress(
            entry.paused
              ? { bytesReceived: p.bytesReceived, bytesTotal: total }
              : { bytesReceived: p.bytesReceived, bytesTotal: total, speedBytesPerSecond: p.speedBytesPerSecond, etaSeconds: p.etaSeconds },
            t,
          )
        : p.bytesReceived > 0
          ? t('devices.bytesReceived', { received: formatBytes(p.bytesReceived) })
          : null;

    if (entry.paused) {
      return (
        <li className={shell} data-testid="device-card" data-device-id={device.id} data-state="paused">
          <div className="flex items-center gap-2">
            {dot('bg-status-yellow')}
            <span className="truncate font-medium">{name}</span>
            <span className="ml-auto text-sm text-warning-text">{t('devices.syncPaused')}</span>
          </div>
          <p className="mt-1 text-sm text-text-secondary" data-testid="device-card-files">
            {p.filesTotal > 0
              ? t('devices.pausedProgress', { received: p.filesReceived, total: p.filesTotal })
              : t('devices.pausedReceived', { received: p.filesReceived })}
          </p>
          {total > 0 ? (
            <ByteBar received={p.bytesReceived} total={total} paused />
          ) : (
            <div className="mt-2 h-1.5 w-full rounded bg-status-yellow/25" data-testid="sync-paused-track" />
          )}
          {byteLine && <p className="mt-1 text-xs text-text-tertiary tabular-nums" data-testid="device-card-bytes">{byteLine}</p>}
        </li>
      );
    }

    const received = p.currentFileOrdinal ?? p.filesReceived ?? 0;
    return (
      <li className={shell} data-testid="device-card" data-device-id={device.id} data-state={entry.ended ? entry.ended.kind : 'sending'}>
        <div className="flex items-center gap-2">
          {dot('bg-status-green')}
          <span className="truncate font-medium">{name}</span>
          <span className="ml-auto text-sm text-text-secondary" data-testid="device-card-status">
            {statusWord(entry, t)}
          </span>
        </div>
        <p className="mt-1 whitespace-pre text-sm text-text-secondary tabular-nums" data-testid="device-card-files">
          {p.filesTotal > 0
            ? t('devices.receivingOf', { received: paddedOrdinal(received, p.filesTotal), total: p.filesTotal, count: p.filesTotal })
            : t('devices.receiving', { received, count: received })}
        </p>
        {total > 0 ? (
          <ByteBar received={p.bytesReceived} total={total} paused={false} />
        ) : (
          <div
            className="relative mt-2 h-1.5 w-full overflow-hidden rounded bg-surface-overlay"
            role="progressbar"
            aria-label={t('devices.transferProgressLabel')}
            data-testid="sync-file-progress"
          >
            <div className="absolute inset-y-0 w-1/3 animate-pulse rounded bg-status-green" />
          </div>
        )}
        {byteLine && <p className="mt-1 text-xs text-text-tertiary tabular-nums" data-testid="device-card-bytes">{byteLine}</p>}
      </li>
    );
  }

  const presence = presenceOf(device, now);
  return (
    <li className={shell} data-testid="device-card" data-device-id={device.id} data-state="idle">
      <div className="flex items-center gap-2">
        {dot(device.online ? 'bg-status-green' : 'bg-black dark:bg-neutral-500')}
        <span className="truncate font-medium">{name}</span>
        <span className="ml-auto text-sm text-text-secondary" data-testid="device-card-presence">
          {presence.kind === 'lastSeen' ? t('devices.lastSeen', { time: relativeTime(presence.time, now) }) : t(presenceKey(presence))}
        </span>
      </div>
    </li>
  );
}

export function DeviceCards({ devices, syncStates }: { devices: readonly Device[]; syncStates: SyncStates }) {
  // Presence and the 10 s end of a finished transfer follow the clock.
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1_000);
    return () => clearInterval(timer);
  }, []);
  const current = Math.max(now, Date.now());
  return (
    <ul className="space-y-2">
      {orderDevices(devices).map((d) => (
        <DeviceCard key={d.id} device={d} entry={liveStateOf(d, syncStates, current)} now={current} />
      ))}
    </ul>
  );
}
