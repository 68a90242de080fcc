import { useEffect, useRef } from 'react';
import { create } from 'zustand';
import { useServerEventHandler } from '../api/events';
import { isPlainObject, toSyncProgress, type Device, type SyncProgress } from '../api/records';
import { useDevicesStore } from './devicesStore';

export const PROGRESS_EXPIRY_MS = 120_000;
export const ENDED_EXPIRY_MS = 10_000;
export const SPEED_WINDOW_MS = 30_000;

export interface TrackedProgress extends SyncProgress {
  speedBytesPerSecond: number | null;
  etaSeconds: number | null;
}

export interface SyncState {
  progress: TrackedProgress;
  paused: boolean;
  ended?: { kind: 'done' | 'cancelled'; at: number };
  mobileSyncPhase?: string;
  mobileAppState?: string;
}

export type SyncStates = Record<string, SyncState>;

export interface SyncStateStore {
  syncStates: SyncStates;
  updateEntry(key: string, change: (current: SyncState | undefined) => SyncState | undefined): void;
  bulkRemove(keys: readonly string[]): void;
  armTimer(key: string, ms: number): void;
  disarmTimer(key: string): void;
  pruneEnded(now: number): void;
  clearAll(): void;
}

const timers = new Map<string, ReturnType<typeof setTimeout>>();

function clearTimer(key: string): void {
  const t = timers.get(key);
  if (t !== undefined) clearTimeout(t);
  timers.delete(key);
}

function without(states: SyncStates, keys: readonly string[]): SyncStates {
  const next = { ...states };
  for (const k of keys) delete next[k];
  return next;
}

export const useSyncStateStore = create<SyncStateStore>()((set, get) => ({
  syncStates: {},
  updateEntry: (key, change) => {
    const states = get().syncStates;
    const has = Object.prototype.hasOwnProperty.call(states, key);
    const next = change(has ? states[key] : undefined);
    if (next === undefined) {
      if (has) set({ syncStates: without(states, [key]) });
      return;
    }
    set({ syncStates: { ...states, [key]: next } });
  },
  bulkRemove: (keys) => {
    for (const k of keys) clearTimer(k);
    const states = get().syncStates;
    if (keys.some((k) => Object.prototype.hasOwnProperty.call(states, k))) set({ syncStates: without(states, keys) });
  },
  armTimer: (key, ms) => {
    clearTimer(key);
    timers.set(
      key,
      setTimeout(() => {
        timers.delete(key);
        const entry = get().syncStates[key];
        if (entry && !entry.paused) set({ syncStates: without(get().syncStates, [key]) });
      }, ms),
    );
  },
  disarmTimer: (key) => clearTimer(key),
  pruneEnded: (now) => {
    const states = get().syncStates;
    const old = Object.keys(states).filter((k) => {
      const ended = states[k]?.ended;
      return ended !== undefined && now - ended.at >= ENDED_EXPIRY_MS;
    });
    if (old.length) get().bulkRemove(old);
  },
  clearAll: () => {
    for (const k of [...timers.keys()]) clearTimer(k);
    set({ syncStates: {} });
  },
}));

/** An entry that ended 10 s or more ago counts as gone even before removal. */
export function isLive(entry: SyncState | undefined, now: number): entry is SyncState {
  return entry !== undefined && !(entry.ended && now - entry.ended.at >= ENDED_EXPIRY_MS);
}

// ---- Tracker ------------------------------------------------------------------

interface Sample {
  t: number;
  bytes: number;
}

const samples = new Map<string, Sample[]>();
const lastGoodSpeed = new Map<string, number>();

function forgetSpeed(key: string): void {
  samples.delete(key);
  lastGoodSpeed.delete(key);
}

/** Bytes per second over the last 30 s, or null when it cannot be told. */
function addSample(key: string, t: number, bytes: number): number | null {
  const list = samples.get(key) ?? [];
  const last = list[list.length - 1];
  if (last && bytes < last.bytes) {
    samples.set(key, [{ t, bytes }]);
    return null;
  }
  const kept = [...list, { t, bytes }].filter((s) => s.t >= t - SPEED_WINDOW_MS);
  samples.set(key, kept);
  if (kept.length < 2) return null;
  const first = kept[0]!;
  const newest = kept[kept.length - 1]!;
  const db = newest.bytes - first.bytes;
  const dt = (newest.t - first.t) / 1000;
  return db > 0 && dt > 0 ? db / dt : null;
}

interface SyncEventFields {
  deviceId?: string;
  deviceName?: string;
  batchId?: string;
  filesReceived?: number;
  filesTotal?: number;
  syncPhase?: string;
  appState?: string;
}

/** The optional fields of the sync:* events; anything mistyped is left out. */
export function toSyncEventFields(payload: unknown): SyncEventFields {
  const p = isPlainObject(payload) ? payload : {};
  const str = (v: unknown) => (typeof v === 'string' && v.length > 0 ? v : undefined);
  const n = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);
  return {
    deviceId: str(p.deviceId),
    deviceName: typeof p.deviceName === 'string' ? p.deviceName : undefined,
    batchId: str(p.batchId),
    filesReceived: n(p.filesReceived),
    filesTotal: n(p.filesTotal),
    syncPhase: typeof p.syncPhase === 'string' ? p.syncPhase : undefined,
    appState: typeof p.appState === 'string' ? p.appState : undefined,
  };
}

/** deviceId, else the key of an entry with that phone name, else the name. */
export function deviceKeyOf(fields: { deviceId?: string; deviceName?: string }, states: SyncStates): string | undefined {
  if (fields.deviceId) return fields.deviceId;
  const name = fields.deviceName;
  if (!name) return undefined; // nothing to file it under
  const match = Object.keys(states).find((k) => states[k]?.progress.deviceName === name);
  return match ?? name;
}

function stopped(progress: TrackedProgress, change: Partial<TrackedProgress>): TrackedProgress {
  return { ...progress, ...change, currentFileOrdinal: undefined, speedBytesPerSecond: null, etaSeconds: null };
}

const store = () => useSyncStateStore.getState();

export function handleSyncProgress(payload: unknown, now: number = Date.now()): void {
  if (!isPlainObject(payload)) return;
  const ev = toSyncProgress(payload);
  const key = deviceKeyOf({ deviceId: ev.deviceId, deviceName: ev.deviceName }, store().syncStates);
  if (key === undefined) return;
  const entry = store().syncStates[key];

  if (entry?.paused) return;
  if (entry?.ended && (!ev.batchId || !entry.progress.batchId || ev.batchId === entry.progress.batchId)) return;

  if (entry && (entry.progress.bytesReceived > ev.bytesReceived || entry.progress.filesReceived > ev.filesReceived)) {
    forgetSpeed(key);
  }
  const list = samples.get(key);
  const lastSample = list?.[list.length - 1];
  if (lastSample && lastSample.bytes > ev.bytesReceived) forgetSpeed(key);
  const latest = samples.get(key)?.at(-1);
  if (!latest || now - latest.t > SPEED_WINDOW_MS) lastGoodSpeed.delete(key);

  let computed: number | null = null;
  if (ev.bytesTotal !== null && ev.bytesTotal > 0 && ev.bytesReceived > 0) {
    computed = addSample(key, now, ev.bytesReceived);
    if (computed !== null && computed > 0) lastGoodSpeed.set(key, computed);
  }
  const speed = computed ?? lastGoodSpeed.get(key) ?? null;
  const eta =
    speed !== null && speed > 0 && ev.bytesTotal !== null && ev.bytesReceived < ev.bytesTotal
      ? (ev.bytesTotal - ev.bytesReceived) / speed
      : null;

  const sameBatch = entry !== undefined && !(entry.progress.batchId && ev.batchId && entry.progress.batchId !== ev.batchId);
  store().updateEntry(key, () => ({
    progress: { ...ev, speedBytesPerSecond: speed, etaSeconds: eta },
    paused: false,
    ...(sameBatch && entry
      ? { mobileSyncPhase: entry.mobileSyncPhase, mobileAppState: entry.mobileAppState }
      : {}),
  }));
  store().armTimer(key, PROGRESS_EXPIRY_MS);
}

export function handleMobileState(payload: unknown): void {
  const ev = toSyncEventFields(payload);
  if (!ev.deviceId) return;
  const entry = store().syncStates[ev.deviceId];
  if (!entry) return;
  if (entry.progress.batchId && entry.progress.batchId !== ev.batchId) return;
  store().updateEntry(ev.deviceId, (cur) =>
    cur ? { ...cur, mobileSyncPhase: ev.syncPhase, mobileAppState: ev.appState } : cur,
  );
}

export function handleSyncDone(payload: unknown, now: number = Date.now()): void {
  const ev = toSyncEventFields(payload);
  const key = deviceKeyOf(ev, store().syncStates);
  if (key === undefined) return;
  forgetSpeed(key);
  store().updateEntry(key, (cur) => {
    if (!cur) return undefined;
    return {
      progress: stopped(cur.progress, {
        filesReceived: ev.filesReceived ?? cur.progress.filesReceived,
        deviceName: ev.deviceName ?? cur.progress.deviceName,
      }),
      paused: false,
      ended: cur.ended?.kind === 'cancelled' ? cur.ended : { kind: 'done', at: now },
    };
  });
  store().armTimer(key, ENDED_EXPIRY_MS);
}

export function handleSyncPaused(payload: unknown): void {
  const ev = toSyncEventFields(payload);
  const key = deviceKeyOf(ev, store().syncStates);
  if (key === undefined) return;
  forgetSpeed(key);
  store().updateEntry(key, (cur) => {
    if (cur) {
      return {
        ...cur,
        paused: true,
        progress: stopped(cur.progress, {
          filesReceived: ev.filesReceived ?? cur.progress.filesReceived,
          filesTotal: ev.filesTotal ?? cur.progress.filesTotal,
        }),
      };
    }
    return {
      paused: true,
      progress: {
        deviceId: key,
        deviceName: ev.deviceName ?? '',
        batchId: undefined,
        filesReceived: ev.filesReceived ?? 0,
        filesTotal: ev.filesTotal ?? 0,
        bytesReceived: 0,
        bytesTotal: null,
        currentFileOrdinal: undefined,
        speedBytesPerSecond: null,
        etaSeconds: null,
      },
    };
  });
  store().disarmTimer(key);
}

export function handleSyncResumed(payload: unknown): void {
  const ev = toSyncEventFields(payload);
  const key = deviceKeyOf(ev, store().syncStates);
  if (key === undefined) return;
  store().updateEntry(key, (cur) => (cur ? { ...cur, paused: false } : cur));
  store().armTimer(key, PROGRESS_EXPIRY_MS);
}

export function handleSyncCancelled(payload: unknown, now: number = Date.now()): void {
  const ev = toSyncEventFields(payload);
  const key = deviceKeyOf(ev, store().syncStates);
  if (key === undefined) return;
  forgetSpeed(key);
  if (ev.filesReceived === 0) {
    store().bulkRemove([key]);
    return;
  }
  store().updateEntry(key, (cur) =>
    cur
      ? {
          ...cur,
          progress: stopped(cur.progress, { filesReceived: ev.filesReceived ?? cur.progress.filesReceived }),
          paused: false,
          ended: { kind: 'cancelled', at: now },
        }
      : cur,
  );
  store().armTimer(key, ENDED_EXPIRY_MS);
}

export function handleDebugReset(): void {
  samples.clear();
  lastGoodSpeed.clear();
  store().clearAll();
}

/** Feeds `syncStateStore` from the server's sync events. Mounted once by the frame. */
export function useSyncProgressTracker(): void {
  useEffect(() => {
    const prune = () => store().pruneEnded(Date.now());
    document.addEventListener('visibilitychange', prune);
    window.addEventListener('focus', prune);
    return () => {
      document.removeEventListener('visibilitychange', prune);
      window.removeEventListener('focus', prune);
    };
  }, []);
  useServerEventHandler('sync:mobile-state', handleMobileState);
  useServerEventHandler('sync_progress', (p: unknown) => handleSyncProgress(p));
  useServerEventHandler('sync:done', (p: unknown) => handleSyncDone(p));
  useServerEventHandler('sync:paused', handleSyncPaused);
  useServerEventHandler('sync:resumed', handleSyncResumed);
  useServerEventHandler('sync:cancelled', (p: unknown) => handleSyncCancelled(p));
  useServerEventHandler('debug:reset', handleDebugReset);
}

/** Keys whose phone vanished from the list, or just went offline. */
export function vanishedKeys(
  keys: readonly string[],
  devices: readonly Device[],
  previous: readonly Device[] | undefined,
  loaded: boolean,
): string[] {
  const find = (list: readonly Device[] | undefined, key: string) =>
    list?.find((d) => d.id === key || d.deviceName === key);
  return keys.filter((key) => {
    const device = find(devices, key);
    if (!device) return loaded;
    if (device.online) return false;
    const before = find(previous, key);
    return !before || before.online;
  });
}

/** Drops live entries of phones that vanish or go offline. Mounted once by the frame. */
export function useVanishedDevicePruning(): void {
  const devices = useDevicesStore((s) => s.devices);
  const loaded = useDevicesStore((s) => s.loaded);
  const previous = useRef<Device[] | undefined>(undefined);
  useEffect(() => {
    const keys = Object.keys(store().syncStates);
    if (keys.length > 0) {
      const gone = vanishedKeys(keys, devices, previous.current, loaded);
      if (gone.length) store().bulkRemove(gone);
    }
    previous.current = devices;
  }, [devices, loaded]);
}

export function resetSyncTrackerForTests(): void {
  samples.clear();
  lastGoodSpeed.clear();
  store().clearAll();
}
