// Warning records from the server's status and events, read defensively:
// every text that reaches a card or a command line is capped.
import { isPlainObject } from '../../api/records';
import { windowsHelpApplies } from '../../platform';
import { joinList } from '../../i18n/punctuation';

export const DISMISSED_DISCOVERY_KEY = 'tovrin:dismissed-discovery-warnings';

const MAX_TEXT = 256;
const MAX_LIST = 32;

function capText(v: unknown): string | undefined {
  if (typeof v !== 'string') return undefined;
  const chars = Array.from(v.replace(/[\u0000-\u001F\u007F]/g, ' '));
  return chars.length > MAX_TEXT ? chars.slice(0, MAX_TEXT).join('') : chars.join('');
}

function textList(v: unknown): string[] {
  if (!Array.isArray(v)) return [];
  return v
    .map(capText)
    .filter((s): s is string => s !== undefined && s !== '')
    .slice(0, MAX_LIST);
}

export interface DiscoveryWarning {
  code: string;
  severity: string;
  details: {
    interface?: string;
    adapters: string[];
    ssid?: string;
    reason: string[];
  };
}

export function toDiscoveryWarning(raw: unknown): DiscoveryWarning | null {
  if (!isPlainObject(raw)) return null;
  const code = capText(raw.code);
  if (!code) return null;
  const d = isPlainObject(raw.details) ? raw.details : {};
  const iface = capText(d.interface);
  const ssid = capText(d.ssid);
  return {
    code,
    severity: capText(raw.severity) ?? '',
    details: {
      ...(iface ? { interface: iface } : {}),
      adapters: textList(d.adapters),
      ...(ssid ? { ssid } : {}),
      reason: textList(d.reason),
    },
  };
}

export function toDiscoveryWarnings(v: unknown): DiscoveryWarning[] {
  return Array.isArray(v) ? v.map(toDiscoveryWarning).filter((w): w is DiscoveryWarning => w !== null) : [];
}

export interface LibraryIntegrityWarning {
  confirmedFolder: string;
}

export function toLibraryIntegrityWarning(v: unknown): LibraryIntegrityWarning | null {
  if (!isPlainObject(v)) return null;
  return { confirmedFolder: capText(v.confirmedFolder) ?? '' };
}

export interface WatcherRegistrationWarning {
  folderPath: string;
  hasRegistrationFailures: boolean;
  hasEnumerationFailures: boolean;
}

export function toWatcherRegistrationWarning(v: unknown): WatcherRegistrationWarning | null {
  if (!isPlainObject(v)) return null;
  const folderPath = capText(v.folderPath);
  if (!folderPath) return null;
  return {
    folderPath,
    hasRegistrationFailures: v.hasRegistrationFailures === true,
    hasEnumerationFailures: v.hasEnumerationFailures === true,
  };
}

export interface SourceHealthWarning {
  folderPath: string;
  health: string;
  label: string;
}

export function toSourceHealthWarning(v: unknown): SourceHealthWarning | null {
  if (!isPlainObject(v)) return null;
  const folderPath = capText(v.folderPath);
  if (!folderPath) return null;
  return { folderPath, health: capText(v.health) ?? '', label: capText(v.label) ?? folderPath };
}

export function listOf<T>(v: unknown, item: (raw: unknown) => T | null): T[] {
  return Array.isArray(v) ? v.map(item).filter((x): x is T => x !== null) : [];
}

// ---- Discovery cards ----------------------------------------------------------

export type SeverityStyle = 'blocking' | 'warning' | 'info' | 'neutral';

/** An unknown severity gets a neutral look of its own rather than none. */
export function severityStyle(severity: string): SeverityStyle {
  return severity === 'blocking' || severity === 'warning' || severity === 'info' ? severity : 'neutral';
}

// A name that goes into a quoted PowerShell argument must not end the quotes
// or open a sub-expression. Anything outside that set leaves no command.
const SAFE_PS_ARG = /^[^"`$\u201C\u201D\u201E\r\n]+$/;

export function fixText(w: DiscoveryWarning, platform: string | null): string {
  // Every command below is a Windows one.
  if (!windowsHelpApplies(platform)) return '';
  switch (w.code) {
    case 'PUBLIC_NETWORK': {
      const iface = w.details.interface;
      if (!iface || !SAFE_PS_ARG.test(iface)) return '';
      return `Set-NetConnectionProfile -InterfaceAlias "${iface}" -NetworkCategory Private`;
    }
    case 'FIREWALL_RULE_MISSING':
      return [
        'New-NetFirewallRule -DisplayName "Tovrin Sync AI TCP" -Direction Inbound -Protocol TCP -LocalPort 7826-7836 -Profile Public,Private -Action Allow',
        'New-NetFirewallRule -DisplayName "Tovrin Sync AI UDP" -Direction Inbound -Protocol UDP -LocalPort 7699 -Profile Public,Private -Action Allow',
        'New-NetFirewallRule -DisplayName "Tovrin Sync AI mDNS" -Direction Inbound -Protocol UDP -LocalPort 5353 -Profile Public,Private -Action Allow',
      ].join('\n');
    case 'VIRTUAL_ADAPTER_INTERFERENCE': {
      return w.details.adapters
        .filter((name) => SAFE_PS_ARG.test(name))
        .map((name) => `Disable-NetAdapter -Name "${name}" -Confirm:$false`)
        .join('\n');
    }
    default:
      return '';
  }
}

/** The gateway maker's identifier after "OUI " in the first reason, else "unknown". */
export function ouiOf(reasons: readonly string[]): string {
  const first = reasons[0];
  const m = first ? /OUI (\S+)/.exec(first) : null;
  return m ? m[1]! : 'unknown';
}

export function discoveryTextKey(w: DiscoveryWarning, platform: string | null = null): string {
  if (w.code === 'CLIENT_ISOLATION' && !w.details.ssid) return 'discovery.CLIENT_ISOLATION.descriptionNoSsid';
  // These two explain Windows' own firewall and network profiles; elsewhere
  // the firewall notice says the same without naming Windows.
  if (!windowsHelpApplies(platform)) {
    if (w.code === 'FIREWALL_RULE_MISSING') return 'firewall.firewall_rule_missing.description';
    if (w.code === 'PUBLIC_NETWORK') return 'firewall.public_network.description';
  }
  return `discovery.${w.code}.description`;
}

export function discoveryValues(w: DiscoveryWarning): Record<string, string | number> {
  switch (w.code) {
    case 'VIRTUAL_ADAPTER_INTERFERENCE':
      return { count: w.details.adapters.length, adapters: joinList(...w.details.adapters) };
    case 'PUBLIC_NETWORK':
      return { interface: w.details.interface ?? '' };
    case 'CLIENT_ISOLATION':
      return w.details.ssid ? { ssid: w.details.ssid } : { oui: ouiOf(w.details.reason) };
    default:
      return {};
  }
}

export const KNOWN_DISCOVERY_CODES = new Set([
  'PUBLIC_NETWORK',
  'FIREWALL_RULE_MISSING',
  'VIRTUAL_ADAPTER_INTERFERENCE',
  'MDNS_OFFLINE',
  'CLIENT_ISOLATION',
]);

// ---- Stored dismissals --------------------------------------------------------

export function readDismissedCodes(storage: Pick<Storage, 'getItem'> | null = safeLocalStorage()): Set<string> {
  try {
    const raw = storage?.getItem(DISMISSED_DISCOVERY_KEY);
    if (!raw) return new Set();
    const parsed: unknown = JSON.parse(raw);
    if (!Array.isArray(parsed)) return new Set();
    return new Set(parsed.filter((c): c is string => typeof c === 'string' && c.length > 0 && c.length <= MAX_TEXT));
  } catch {
    return new Set();
  }
}

export function writeDismissedCodes(codes: ReadonlySet<string>, storage: Pick<Storage, 'setItem'> | null = safeLocalStorage()): void {
  try {
    storage?.setItem(DISMISSED_DISCOVERY_KEY, JSON.stringify([...codes]));
  } catch {
    // The dismissal holds until the page is left.
  }
}

/** The set without codes the server no longer reports, or the same set when nothing went. */
export function pruneDismissed(codes: ReadonlySet<string>, warnings: readonly DiscoveryWarning[]): ReadonlySet<string> {
  if (codes.size === 0) return codes;
  const reported = new Set(warnings.map((w) => w.code));
  const kept = [...codes].filter((c) => reported.has(c));
  return kept.length === codes.size ? codes : new Set(kept);
}

function safeLocalStorage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

// ---- Folder warnings kept current ----------------------------------------------

export interface FolderWarningTrack<T extends { folderPath: string }> {
  list: T[];
  /** folderPath -> time of the last event about it */
  lastEvent: Map<string, number>;
}

/** An event about one folder: its entries are replaced by the payload when it still warns. */
export function applyFolderEvent<T extends { folderPath: string }>(
  track: FolderWarningTrack<T>,
  warning: T,
  stillWarns: boolean,
  at: number,
): FolderWarningTrack<T> {
  const lastEvent = new Map(track.lastEvent);
  lastEvent.set(warning.folderPath, at);
  const list = track.list.filter((w) => w.folderPath !== warning.folderPath);
  if (stillWarns) list.push(warning);
  return { list, lastEvent };
}

/**
 * A status read that started at `startedAt`: folders with an event at or after
 * that time keep what the events said; the server's list is taken for the rest.
 */
export function applyFolderStatus<T extends { folderPath: string }>(
  track: FolderWarningTrack<T>,
  fromServer: readonly T[],
  startedAt: number,
): FolderWarningTrack<T> {
  const fresh = (path: string) => (track.lastEvent.get(path) ?? -Infinity) >= startedAt;
  const others = fromServer.filter((w) => !fresh(w.folderPath));
  const kept = track.list.filter((w) => fresh(w.folderPath));
  return { list: [...others, ...kept], lastEvent: track.lastEvent };
}

/** The dismissed folders that are still warned about. */
export function pruneFolders(dismissed: ReadonlySet<string>, list: readonly { folderPath: string }[]): ReadonlySet<string> {
  if (dismissed.size === 0) return dismissed;
  const present = new Set(list.map((w) => w.folderPath));
  const kept = [...dismissed].filter((p) => present.has(p));
  return kept.length === dismissed.size ? dismissed : new Set(kept);
}
