// Computer-to-computer sync as the interface reads it: the status answer, the
// device id forms, and the folder's display status. Pure.
import { isPlainObject, stripBidiControls, toDesktopSyncStatus } from '../../api/records';
import { decimalSize } from '../sync/sessionSummary';

export const STATUS_POLL_MS = 8_000;
export const LOCAL_CHANGES_POLL_MS = 15_000;
export const RESCAN_REREAD_MS = 2_000;
export const RESTORE_RECHECK_MS = 2_000;
export const RESTORE_RECHECKS = 4;

// Texts from the network are shown as they come, but never as a wall.
const MAX_TEXT = 512;
const MAX_PEERS = 64;
const MAX_CHANGES = 1_000;

function capText(v: unknown): string {
  if (typeof v !== 'string') return '';
  const chars = Array.from(v);
  return chars.length > MAX_TEXT ? chars.slice(0, MAX_TEXT).join('') : v;
}

const ENGINE_STATES = ['online', 'starting', 'offline', 'not_installed', 'error'] as const;
export type EngineState = (typeof ENGINE_STATES)[number] | 'unknown';

export interface DesktopSyncPeer {
  deviceId: string;
  name: string;
  connected: boolean;
  peerState: string | null;
}

export interface DesktopSyncFolder {
  state: string | null;
  localFiles: number;
  globalFiles: number;
  needFiles: number;
  needBytes: number;
  errors: number;
}

export interface ComputerSyncStatus {
  state: EngineState;
  errorMessage: string;
  mitigation: string;
  deviceId: string;
  isBackupCopy: boolean;
  pairingConflictUnresolved: boolean;
  computerSyncPausedAfterReset: boolean;
  devices: DesktopSyncPeer[];
  folder: DesktopSyncFolder | null;
}

/** A count that is a finite number at or above 0, else 0. */
export function countOf(v: unknown): number {
  return typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : 0;
}

export function toPeer(raw: unknown): DesktopSyncPeer | null {
  if (!isPlainObject(raw)) return null;
  const deviceId = capText(raw.deviceId);
  if (deviceId === '') return null;
  return {
    deviceId,
    name: stripBidiControls(capText(raw.name)) || deviceId,
    connected: raw.connected === true,
    peerState: typeof raw.peerState === 'string' && raw.peerState !== '' ? capText(raw.peerState) : null,
  };
}

export function toFolder(raw: unknown): DesktopSyncFolder | null {
  if (!isPlainObject(raw)) return null;
  return {
    state: typeof raw.state === 'string' ? capText(raw.state) : null,
    localFiles: countOf(raw.localFiles),
    globalFiles: countOf(raw.globalFiles),
    needFiles: countOf(raw.needFiles),
    needBytes: countOf(raw.needBytes),
    errors: countOf(raw.errors),
  };
}

export function toComputerSyncStatus(raw: unknown): ComputerSyncStatus {
  const s = toDesktopSyncStatus(raw);
  const state = s.state === '' ? 'offline' : (ENGINE_STATES as readonly string[]).includes(s.state) ? (s.state as EngineState) : 'unknown';
  const o = isPlainObject(raw) ? raw : {};
  return {
    state,
    errorMessage: capText(s.errorMessage),
    mitigation: capText(s.mitigation),
    deviceId: capText(s.deviceId),
    isBackupCopy: s.desktopSyncRole === 'replica',
    pairingConflictUnresolved: s.pairingConflictUnresolved,
    computerSyncPausedAfterReset: s.computerSyncPausedAfterReset,
    devices: s.devices
      .slice(0, MAX_PEERS)
      .map(toPeer)
      .filter((p): p is DesktopSyncPeer => p !== null),
    folder: toFolder(o.folder),
  };
}

// ---- Device ids -----------------------------------------------------------------

const PEER_ID = /^[A-Z2-7]{56}$/i;

export function isValidPeerId(id: string): boolean {
  return PEER_ID.test(id.replace(/-/g, ''));
}

/** Groups of seven joined with dashes; 56 characters give eight groups. */
export function formatPeerId(id: string): string {
  const bare = id.replace(/-/g, '');
  return (bare.match(/.{1,7}/g) ?? []).join('-');
}

export function samePeerId(a: string, b: string): boolean {
  const norm = (s: string) => s.toUpperCase().replace(/-/g, '');
  return a !== '' && b !== '' && norm(a) === norm(b);
}

export type AddCheck = { ok: true; deviceId: string } | { ok: false; reason: 'invalid' | 'own' };

/** What the add form sends, or why it refuses: upper-cased, dashes kept as typed. */
export function checkNewPeerId(input: string, ownId: string): AddCheck {
  const deviceId = input.trim().toUpperCase();
  if (!isValidPeerId(deviceId)) return { ok: false, reason: 'invalid' };
  if (samePeerId(deviceId, ownId)) return { ok: false, reason: 'own' };
  return { ok: true, deviceId };
}

// ---- Folder display ---------------------------------------------------------------

export type FolderDisplayStatus =
  | 'engine_offline'
  | 'peer_disconnected'
  | 'checking'
  | 'paused'
  | 'scanning'
  | 'receiving'
  | 'up_to_date';

export interface FolderDisplay {
  status: FolderDisplayStatus;
  count?: number;
  bytes?: string;
}

export function folderSyncDisplay(
  engine: EngineState,
  peers: readonly Pick<DesktopSyncPeer, 'connected'>[],
  folder: DesktopSyncFolder | null,
): FolderDisplay {
  if (engine !== 'online') return { status: 'engine_offline' };
  if (!peers.some((p) => p.connected)) return { status: 'peer_disconnected' };
  if (!folder || folder.state === null) return { status: 'checking' };
  const state = folder.state.trim();
  const needFiles = countOf(folder.needFiles);
  const needBytes = countOf(folder.needBytes);
  if (state === 'paused') return { status: 'paused' };
  if (state === 'scanning' || state === 'sync-preparing') return { status: 'scanning' };
  if (needFiles > 0 || needBytes > 0) {
    return needBytes > 0 ? { status: 'receiving', count: needFiles, bytes: decimalSize(needBytes) } : { status: 'receiving', count: needFiles };
  }
  if (state === 'idle') return { status: 'up_to_date' };
  return { status: 'checking' };
}

export const DISPLAY_DOT: Record<FolderDisplayStatus, string> = {
  engine_offline: 'bg-status-grey',
  peer_disconnected: 'bg-status-grey',
  paused: 'bg-status-yellow',
  scanning: 'bg-status-yellow animate-pulse',
  receiving: 'bg-accent animate-pulse',
  up_to_date: 'bg-status-green',
  checking: 'bg-status-grey',
};

/** Catalogue key and values of a display status's detail, under `prefix` (ending in a dot). */
export function folderDetail(d: FolderDisplay, prefix: string): { key: string; values: Record<string, unknown> } {
  if (d.status !== 'receiving') return { key: `${prefix}detail.${d.status}`, values: {} };
  if (d.bytes !== undefined) return { key: `${prefix}detail.receivingWithBytes`, values: { count: d.count ?? 0, bytes: d.bytes } };
  return { key: `${prefix}detail.receiving`, values: { count: d.count ?? 0 } };
}

/** The peer's own state: `peerState`, else from `connected`. */
export function peerStateOf(p: DesktopSyncPeer): string {
  return p.peerState ?? (p.connected ? 'connected' : 'added_local');
}

export function peerInTrouble(p: DesktopSyncPeer): boolean {
  const s = peerStateOf(p);
  return s === 'rejected' || s === 'error';
}

// ---- Local changes ------------------------------------------------------------------

export interface LocalChange {
  name: string;
  size: number;
}

export interface LocalChanges {
  count: number;
  files: LocalChange[];
}

export function toLocalChanges(raw: unknown): LocalChanges {
  const o = isPlainObject(raw) ? raw : {};
  const files = Array.isArray(o.files)
    ? o.files
        .slice(0, MAX_CHANGES)
        .filter(isPlainObject)
        .map((f) => ({ name: capText(f.name), size: countOf(f.size) }))
        .filter((f) => f.name !== '')
    : [];
  return { count: Math.trunc(countOf(o.count)), files };
}

/** Below 1 MiB in whole KB, else MB with one decimal (1024-based). */
export function localChangeSize(bytes: number): string {
  const n = countOf(bytes);
  if (n < 1_048_576) return `${Math.round(n / 1024)} KB`;
  return `${(n / 1_048_576).toFixed(1)} MB`;
}

/** Names the server could not remove, from a force-remove answer. */
export function failedNames(body: Record<string, unknown>): string[] {
  if (!Array.isArray(body.failed)) return [];
  return body.failed
    .slice(0, MAX_CHANGES)
    .map((n) => (typeof n === 'string' ? capText(n) : isPlainObject(n) ? capText(n.name) : ''))
    .filter((n) => n !== '');
}
