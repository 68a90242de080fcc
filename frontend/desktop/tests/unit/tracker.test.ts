import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Device } from '../../src/api/records';
import {
  handleDebugReset,
  handleMobileState,
  handleSyncCancelled,
  handleSyncDone,
  handleSyncPaused,
  handleSyncProgress,
  handleSyncResumed,
  isLive,
  resetSyncTrackerForTests,
  useSyncStateStore,
  vanishedKeys,
} from '../../src/stores/syncStateStore';

const states = () => useSyncStateStore.getState().syncStates;
const MB = 1024 * 1024;

function progress(over: Record<string, unknown> = {}) {
  return {
    deviceId: 'p1',
    deviceName: 'Pixel',
    batchId: 'b1',
    filesReceived: 1,
    filesTotal: 10,
    bytesReceived: 1 * MB,
    bytesTotal: 100 * MB,
    ...over,
  };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_000_000);
  resetSyncTrackerForTests();
});

afterEach(() => {
  resetSyncTrackerForTests();
  vi.useRealTimers();
});

describe('progress and speed', () => {
  it('measures speed over samples and derives the ETA', () => {
    handleSyncProgress(progress({ bytesReceived: 10 * MB }));
    expect(states().p1!.progress.speedBytesPerSecond).toBeNull();
    vi.advanceTimersByTime(10_000);
    handleSyncProgress(progress({ bytesReceived: 20 * MB }));
    const p = states().p1!.progress;
    expect(p.speedBytesPerSecond).toBeCloseTo(MB);
    expect(p.etaSeconds).toBeCloseTo(80);
  });

  it('a resent file restarts the measurement; no speed again after 30 s without a sample', () => {
    handleSyncProgress(progress({ bytesReceived: 10 * MB }));
    vi.advanceTimersByTime(10_000);
    handleSyncProgress(progress({ bytesReceived: 20 * MB }));
    vi.advanceTimersByTime(5_000);
    handleSyncProgress(progress({ bytesReceived: 15 * MB }));
    // samples and speed forgotten because fewer bytes arrived than before
    expect(states().p1!.progress.speedBytesPerSecond).toBeNull();

    handleSyncProgress(progress({ bytesReceived: 16 * MB }));
    vi.advanceTimersByTime(2_000);
    handleSyncProgress(progress({ bytesReceived: 18 * MB }));
    // new window: 15 MB -> 18 MB in 2 s
    expect(states().p1!.progress.speedBytesPerSecond).toBeCloseTo(1.5 * MB);
    vi.advanceTimersByTime(31_000);
    handleSyncProgress(progress({ bytesReceived: 18 * MB }));
    // the newest sample is older than 30 s: no speed and no ETA any more
    expect(states().p1!.progress.speedBytesPerSecond).toBeNull();
    expect(states().p1!.progress.etaSeconds).toBeNull();
  });

  it('drops samples older than 30 s from the window', () => {
    handleSyncProgress(progress({ bytesReceived: 1 * MB }));
    vi.advanceTimersByTime(20_000);
    handleSyncProgress(progress({ bytesReceived: 2 * MB }));
    vi.advanceTimersByTime(20_000);
    handleSyncProgress(progress({ bytesReceived: 42 * MB }));
    // window now holds the last two samples only: 40 MB in 20 s
    expect(states().p1!.progress.speedBytesPerSecond).toBeCloseTo(2 * MB);
  });

  it.each([
    ['no total', { bytesTotal: null }],
    ['zero bytes', { bytesReceived: 0 }],
  ])('takes no sample with %s', (_n, over) => {
    handleSyncProgress(progress(over));
    vi.advanceTimersByTime(1_000);
    handleSyncProgress(progress({ ...over }));
    expect(states().p1!.progress.speedBytesPerSecond).toBeNull();
  });

  it('files events by phone name when there is no device id', () => {
    handleSyncProgress(progress({ deviceId: undefined }));
    expect(Object.keys(states())).toEqual(['Pixel']);
  });

  it.each([null, 'x', 42, [], {}, { deviceName: '' }, { deviceId: 5 }])('ignores the unfileable payload %j', (p) => {
    handleSyncProgress(p);
    handleSyncDone(p);
    handleSyncPaused(p);
    expect(states()).toEqual({});
  });
});

describe('batches and endings', () => {
  it('ignores late progress of a finished batch and revives on a new batch', () => {
    handleSyncProgress(progress());
    handleSyncDone({ deviceId: 'p1', deviceName: 'Pixel', filesReceived: 10 });
    expect(states().p1!.ended?.kind).toBe('done');
    expect(states().p1!.progress.filesReceived).toBe(10);
    handleSyncProgress(progress({ filesReceived: 9 }));
    expect(states().p1!.ended).toBeDefined();
    handleSyncProgress(progress({ batchId: 'b2', filesReceived: 1 }));
    expect(states().p1!.ended).toBeUndefined();
    expect(states().p1!.progress.batchId).toBe('b2');
  });

  it('a done for a phone without an entry adds nothing; a done after a cancel keeps the cancel', () => {
    handleSyncDone({ deviceId: 'ghost', filesReceived: 1 });
    expect(states()).toEqual({});
    handleSyncProgress(progress());
    handleSyncCancelled({ deviceId: 'p1', filesReceived: 3 });
    handleSyncDone({ deviceId: 'p1' });
    expect(states().p1!.ended?.kind).toBe('cancelled');
    expect(states().p1!.progress.filesReceived).toBe(3);
  });

  it('a cancel with no files removes the entry at once', () => {
    handleSyncProgress(progress());
    handleSyncCancelled({ deviceId: 'p1', filesReceived: 0 });
    expect(states()).toEqual({});
  });

  it('keeps the phone state within a batch and drops it for another', () => {
    handleSyncProgress(progress());
    handleMobileState({ deviceId: 'p1', batchId: 'b1', syncPhase: 'uploading', appState: 'background' });
    handleMobileState({ deviceId: 'p1', batchId: 'other', syncPhase: 'x', appState: 'y' });
    expect(states().p1!.mobileAppState).toBe('background');
    handleSyncProgress(progress({ filesReceived: 2 }));
    expect(states().p1!.mobileSyncPhase).toBe('uploading');
    handleSyncProgress(progress({ batchId: 'b2' }));
    expect(states().p1!.mobileSyncPhase).toBeUndefined();
  });

  it('debug:reset empties everything', () => {
    handleSyncProgress(progress());
    handleDebugReset();
    expect(states()).toEqual({});
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('timers', () => {
  it('expires a running entry 120 s after its last progress', () => {
    handleSyncProgress(progress());
    vi.advanceTimersByTime(60_000);
    handleSyncProgress(progress({ filesReceived: 2 }));
    vi.advanceTimersByTime(119_999);
    expect(states().p1).toBeDefined();
    vi.advanceTimersByTime(1);
    expect(states().p1).toBeUndefined();
  });

  it.each([
    ['done', () => handleSyncDone({ deviceId: 'p1', filesReceived: 2 })],
    ['cancel', () => handleSyncCancelled({ deviceId: 'p1', filesReceived: 2 })],
  ])('removes an entry 10 s after %s', (_n, end) => {
    handleSyncProgress(progress());
    end();
    vi.advanceTimersByTime(9_999);
    expect(isLive(states().p1, Date.now())).toBe(true);
    vi.advanceTimersByTime(1);
    expect(states().p1).toBeUndefined();
  });

  it('a paused entry never times out; resume restarts the 120 s timer', () => {
    handleSyncProgress(progress({ currentFileOrdinal: 4 }));
    handleSyncPaused({ deviceId: 'p1', filesReceived: 5, filesTotal: 10 });
    expect(states().p1!.paused).toBe(true);
    expect(states().p1!.progress.currentFileOrdinal).toBeUndefined();
    handleSyncProgress(progress({ filesReceived: 6 }));
    expect(states().p1!.progress.filesReceived).toBe(5); // progress while paused is ignored
    vi.advanceTimersByTime(600_000);
    expect(states().p1).toBeDefined();
    handleSyncResumed({ deviceId: 'p1' });
    vi.advanceTimersByTime(120_000);
    expect(states().p1).toBeUndefined();
  });

  it('a pause for an unknown phone creates a paused entry', () => {
    handleSyncPaused({ deviceName: 'iPhone', filesReceived: 5, filesTotal: 9 });
    expect(states().iPhone).toMatchObject({
      paused: true,
      progress: { deviceId: 'iPhone', filesReceived: 5, filesTotal: 9, bytesReceived: 0, bytesTotal: null },
    });
  });

  it('pruneEnded removes entries that ended 10 s or more ago', () => {
    handleSyncProgress(progress());
    handleSyncDone({ deviceId: 'p1', filesReceived: 1 });
    useSyncStateStore.getState().disarmTimer('p1');
    useSyncStateStore.getState().pruneEnded(Date.now() + 9_999);
    expect(states().p1).toBeDefined();
    useSyncStateStore.getState().pruneEnded(Date.now() + 10_000);
    expect(states().p1).toBeUndefined();
  });
});

describe('vanished phones', () => {
  const dev = (id: string, online: boolean): Device => ({
    id,
    deviceName: `name-${id}`,
    deviceAlias: null,
    displayName: `name-${id}`,
    deviceIdentifier: undefined,
    online,
    lastSeen: null,
    totalUploads: 0,
    alwaysAllow: false,
    forgottenAt: null,
    approvedAt: null,
  });

  it.each([
    ['missing from a loaded list', [], undefined, true, ['a']],
    ['missing before the first load', [], undefined, false, []],
    ['online', [dev('a', true)], [dev('a', true)], true, []],
    ['just went offline', [dev('a', false)], [dev('a', true)], true, ['a']],
    ['offline and new to the list', [dev('a', false)], [], true, ['a']],
    ['offline already before', [dev('a', false)], [dev('a', false)], true, []],
  ])('%s', (_n, devices, previous, loaded, gone) => {
    expect(vanishedKeys(['a'], devices, previous, loaded)).toEqual(gone);
  });

  it('matches by phone name as well', () => {
    expect(vanishedKeys(['name-a'], [dev('a', true)], undefined, true)).toEqual([]);
  });
});
