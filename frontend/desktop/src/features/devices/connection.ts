// The devices page's connection snapshot and the phone list's name checks. Pure.
import { isPlainObject, type Device } from '../../api/records';
import { toDiscoveryWarnings, type DiscoveryWarning } from '../warnings/warnings';

export const STATUS_POLL_MS = 30_000;

export const FIREWALL_CODES = ['public_network_firewall_blocked', 'firewall_rule_missing', 'public_network'] as const;
export type FirewallCode = (typeof FIREWALL_CODES)[number];

export interface ConnectionSnapshot {
  hostname: string;
  localIp: string | null;
  discovery: string;
  mdns: string;
  beacon: string;
  firewallWarning: FirewallCode | null;
  discoveryWarnings: DiscoveryWarning[] | undefined;
  platform: string | undefined;
}

export const INITIAL_SNAPSHOT: ConnectionSnapshot = {
  hostname: '',
  localIp: null,
  discovery: 'offline',
  mdns: 'offline',
  beacon: 'offline',
  firewallWarning: null,
  discoveryWarnings: undefined,
  platform: undefined,
};

const MAX_TEXT = 255;
const textOf = (v: unknown): string | undefined =>
  typeof v === 'string' && v !== '' ? Array.from(v).slice(0, MAX_TEXT).join('') : undefined;

/**
 * Merges a server status (an `/api/status` answer or a `system:health` payload)
 * into the snapshot. "empty": the page's own request, whose missing warning
 * list means none; "preserve": an event, whose missing list keeps the last one.
 */
export function mergeConnection(p: ConnectionSnapshot, raw: unknown, mode: 'empty' | 'preserve'): ConnectionSnapshot {
  if (!isPlainObject(raw)) return p;
  const discovery = textOf(raw.discovery);
  const mdns = textOf(raw.mdns);
  const beacon = textOf(raw.beacon);
  const firewall = FIREWALL_CODES.find((c) => c === raw.firewallWarning) ?? null;
  const has = (k: string) => Object.prototype.hasOwnProperty.call(raw, k);
  return {
    hostname: textOf(raw.hostname) ?? p.hostname,
    localIp: textOf(raw.localIp) ?? p.localIp,
    discovery: discovery ?? mdns ?? p.discovery,
    mdns: mdns ?? discovery ?? p.mdns,
    beacon: beacon ?? discovery ?? p.beacon,
    firewallWarning: firewall,
    discoveryWarnings: has('discoveryWarnings')
      ? toDiscoveryWarnings(raw.discoveryWarnings)
      : mode === 'empty'
        ? []
        : p.discoveryWarnings,
    platform: has('platform') ? (textOf(raw.platform) ?? '') : p.platform,
  };
}

export type DiscoveryTextKey =
  | 'connect.lanDiscovery.on'
  | 'connect.lanDiscovery.mdnsOnly'
  | 'connect.lanDiscovery.beaconOnly'
  | 'connect.lanDiscovery.off';

export function lanDiscoveryKey(s: Pick<ConnectionSnapshot, 'mdns' | 'beacon'>): DiscoveryTextKey {
  const mdns = s.mdns === 'ok';
  const beacon = s.beacon === 'ok';
  if (mdns && beacon) return 'connect.lanDiscovery.on';
  if (mdns) return 'connect.lanDiscovery.mdnsOnly';
  if (beacon) return 'connect.lanDiscovery.beaconOnly';
  return 'connect.lanDiscovery.off';
}

/** The host name as phones resolve it: one trailing ".local" dropped, then ".local:port". */
export function localName(hostname: string, port: number): string {
  return `${hostname.replace(/\.local$/i, '')}.local:${port}`;
}

/** Key that tells two display names apart as a person would; null when there is no name. */
export function aliasKey(name: string | null | undefined): string | null {
  const trimmed = (name ?? '').trim();
  if (trimmed === '') return null;
  return trimmed.normalize('NFKC').replace(/\s+/g, ' ').toLowerCase();
}

/** Ids of phones whose display name another listed phone also uses. */
export function duplicateNameIds(phones: readonly Pick<Device, 'id' | 'displayName'>[]): Set<string> {
  const byKey = new Map<string, string[]>();
  for (const p of phones) {
    const key = aliasKey(p.displayName);
    if (key === null) continue;
    byKey.set(key, [...(byKey.get(key) ?? []), p.id]);
  }
  const out = new Set<string>();
  for (const ids of byKey.values()) if (ids.length > 1) ids.forEach((id) => out.add(id));
  return out;
}

/** Short month and day in the interface language (e.g. "Mar 5", "3月5日"); null for no date. */
export function sinceDate(approvedAt: string | null | undefined, locale: string): string | null {
  if (!approvedAt) return null;
  const ms = Date.parse(approvedAt);
  if (!Number.isFinite(ms)) return null;
  return new Date(ms).toLocaleDateString(locale, { month: 'short', day: 'numeric' });
}
