// Whether a phone is active, told from `online` and `lastSeen`.
import type { Device } from '../../api/records';

export const ACTIVE_WINDOW_MS = 45_000;

export type Presence =
  | { kind: 'activeNow' }
  | { kind: 'recentlyActive' }
  | { kind: 'lastSeen'; time: string }
  | { kind: 'neverSeen' };

export function presenceOf(device: Pick<Device, 'online' | 'lastSeen'>, now: number = Date.now()): Presence {
  const seen = device.lastSeen ? Date.parse(device.lastSeen) : NaN;
  if (device.online) {
    if (!Number.isFinite(seen)) return { kind: 'activeNow' };
    return now - seen >= ACTIVE_WINDOW_MS ? { kind: 'recentlyActive' } : { kind: 'activeNow' };
  }
  if (device.lastSeen) return { kind: 'lastSeen', time: device.lastSeen };
  return { kind: 'neverSeen' };
}

/** Catalogue key (namespace activity) of a presence. */
export function presenceKey(p: Presence): string {
  return `devices.${p.kind}`;
}
