import clsx from 'clsx';
import { useTranslation } from 'react-i18next';
import { Link } from 'react-router-dom';
import type { Device } from '../api/records';
import { useDevicesStore } from '../stores/devicesStore';
import { isLive, useSyncStateStore, type SyncState, type SyncStates } from '../stores/syncStateStore';
import { joinList } from '../i18n/punctuation';

export function deviceLabel(d: Device): string {
  return d.displayName || d.deviceAlias || d.deviceName || '';
}

function seenAt(d: Device): number | null {
  if (!d.lastSeen) return null;
  const t = Date.parse(d.lastSeen);
  return Number.isFinite(t) ? t : null;
}

/** The first online phone; else the one seen last (unreadable times last, ties in list order). */
export function primaryDevice(devices: readonly Device[]): Device | undefined {
  const online = devices.find((d) => d.online);
  if (online) return online;
  let best: Device | undefined;
  let bestSeen: number | null = null;
  for (const d of devices) {
    const seen = seenAt(d);
    if (best === undefined || (seen !== null && (bestSeen === null || seen > bestSeen))) {
      best = d;
      bestSeen = seen;
    }
  }
  return best;
}

export type LiveState = { kind: 'syncing'; count: number } | { kind: 'paused'; count: number } | { kind: 'idle' };

export function liveStateOf(d: Device, states: SyncStates, now: number): LiveState {
  const entry: SyncState | undefined = states[d.id] ?? states[d.deviceName];
  if (!isLive(entry, now)) return { kind: 'idle' };
  if (entry.paused) return { kind: 'paused', count: entry.progress.filesReceived };
  if (entry.ended) return { kind: 'idle' };
  return { kind: 'syncing', count: entry.progress.currentFileOrdinal ?? entry.progress.filesReceived ?? 0 };
}

export type StripRows =
  | { kind: 'all'; devices: Device[] }
  | { kind: 'more'; primary: Device; count: number }
  | { kind: 'paired'; primary: Device; count: number };

export function stripRows(phones: Device[]): StripRows | null {
  if (phones.length === 0) return null;
  if (phones.length <= 2) return { kind: 'all', devices: phones };
  const primary = primaryDevice(phones)!;
  if (phones.length <= 4) return { kind: 'more', primary, count: phones.length - 1 };
  return { kind: 'paired', primary, count: phones.length };
}

function DeviceRow({ device, states }: { device: Device; states: SyncStates }) {
  const { t } = useTranslation('common');
  const live = liveStateOf(device, states, Date.now());
  const name = deviceLabel(device);
  const online = device.online ? t('deviceStrip.online') : t('deviceStrip.offline');
  const parts = [name, online];
  if (live.kind === 'syncing') parts.push(t('deviceStrip.syncing', { count: live.count }));
  if (live.kind === 'paused') parts.push(t('activity:devices.syncPaused'));
  const label = joinList(...parts);
  const mark = live.kind === 'paused' ? '🟡' : device.online ? '🟢' : '⚫';
  return (
    <div className="flex items-center gap-2 px-3 py-1 text-sm" aria-label={label} role="group" data-testid="device-strip-row">
      <span aria-hidden="true" className="text-[0.625rem]">
        {mark}
      </span>
      <span aria-hidden="true" className="min-w-0 flex-1 truncate text-text-secondary">
        {name}
      </span>
      {live.kind === 'syncing' && (
        <span aria-hidden="true" className="tabular-nums text-accent">
          ↑ {live.count}
        </span>
      )}
      {live.kind === 'paused' && (
        <span aria-hidden="true" className="tabular-nums text-status-yellow">
          ⏸ {live.count}
        </span>
      )}
    </div>
  );
}

export function DeviceStrip({ collapsed }: { collapsed: boolean }) {
  const { t } = useTranslation('common');
  const devices = useDevicesStore((s) => s.devices);
  const states = useSyncStateStore((s) => s.syncStates);
  const phones = devices.filter((d) => !d.forgottenAt);
  const rows = stripRows(phones);
  if (!rows) return null;

  if (collapsed) {
    const primary = primaryDevice(phones)!;
    const label = joinList(deviceLabel(primary), primary.online ? t('deviceStrip.online') : t('deviceStrip.offline'));
    return (
      <div className="flex justify-center py-2" data-testid="device-strip">
        <span role="img" aria-label={label} title={label} className="text-[0.625rem]">
          {primary.online ? '🟢' : '⚫'}
        </span>
      </div>
    );
  }

  return (
    <div className={clsx('border-b border-border-subtle py-1')} data-testid="device-strip">
      {rows.kind === 'all' ? (
        rows.devices.map((d) => <DeviceRow key={d.id} device={d} states={states} />)
      ) : (
        <>
          <DeviceRow device={rows.primary} states={states} />
          <Link to="/devices" className="block px-3 py-1 text-sm text-accent hover:text-accent-hover" data-testid="device-strip-more">
            {rows.kind === 'more'
              ? t('deviceStrip.andMore', { count: rows.count })
              : t('deviceStrip.devicesPaired', { count: rows.count })}
          </Link>
        </>
      )}
    </div>
  );
}
