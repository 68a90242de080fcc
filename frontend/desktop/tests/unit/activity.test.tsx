import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '../../src/i18n';
import { resetApiClientForTests } from '../../src/api/client';
import { runShared, SHARED_WORK } from '../../src/api/sharedAction';
import { dispatchServerEvent, resetServerEventsForTests } from '../../src/api/events';
import { toDevice, toIngestionStatus } from '../../src/api/records';
import {
  activitySlots,
  aiRows,
  byteBarPercent,
  countPollMs,
  ingestionPollMs,
  ingestionRollup,
  mergeSyncStats,
  orderDevices,
  paddedOrdinal,
  scanPercent,
  toCaptionProgress,
  toScanProgress,
  toUploadedCount,
  type AiInputs,
} from '../../src/features/activity/activityModel';
import {
  DEFAULT_PREVIEW_LIMIT,
  loadPreviewLimit,
  previewLimitFor,
  readBlobWithinLimit,
  resetPreviewLimitForTests,
  TooLargeError,
} from '../../src/features/recent/previewLimit';
import { deviceNameOfFile, groupHeading, groupRecentFiles, toRecentFile, type RecentFile } from '../../src/features/recent/recentFiles';
import { ActivityPage } from '../../src/features/activity/ActivityPage';
import { useChatStore } from '../../src/stores/chatStore';
import { resetDevicesStoreForTests, useDevicesStore } from '../../src/stores/devicesStore';
import { useSyncStateStore, type SyncState } from '../../src/stores/syncStateStore';
import { FakeWebSocket, flush, json, neverAnswers, restoreTestEnv, routeServer, stubFetch, tick, type Handler, type RecordedFetch, frameNotices, mountNoticeFrame } from './helpers';

const ing = (o: Record<string, unknown> = {}) => toIngestionStatus(o);

describe('ingestion figures', () => {
  it('rolls the counts up, a missing count being 0', () => {
    expect(ingestionRollup(ing({ queued: 2, thumbnailing: 1, thumbnailed: 4, processing: 3, done: 10, errors: 1 }))).toEqual({
      queueWork: 10,
      thumbnailBacklog: 3,
      thumbnailPending: 3,
      indexingPending: 7,
      indexingDone: 11,
    });
    expect(ingestionRollup(ing({ queued: 1 })).indexingPending).toBe(0);
  });

  const known = ing({ queued: 5, thumbnailing: 1, thumbnailed: 2, processing: 3, done: 8, errors: 1, indexing_paused: true, thumbnail_paused: true });
  it.each([
    ['renamed fields', { pending: 9, error: 4 }, { queued: 9, errors: 4, done: 8 }],
    ['absent values keep the old ones', {}, { queued: 5, thumbnailing: 1, processing: 3 }],
    ['absent flags are false', {}, { indexing_paused: false, thumbnail_paused: false }],
    ['flags taken as they are', { indexing_paused: true, thumbnail_paused: 'yes' }, { indexing_paused: true, thumbnail_paused: false }],
    ['junk values are ignored', { pending: '7', done: -1, processing: NaN, thumbnailed: Infinity }, { queued: 5, done: 8, processing: 3, thumbnailed: 2 }],
    ['a payload that is not an object', 'stats', { queued: 5 }],
  ])('sync:stats merge: %s', (_what, payload, expected) => {
    expect(mergeSyncStats(known, payload)).toMatchObject(expected);
  });

  it('no merge while no status is known', () => {
    expect(mergeSyncStats(null, { pending: 1 })).toBeNull();
  });

  it.each([
    [null, 30_000],
    [ing(), 30_000],
    [ing({ done: 100, errors: 3 }), 30_000],
    [ing({ queued: 1 }), 3_000],
    [ing({ thumbnailed: 1 }), 3_000],
    [ing({ indexing_paused: true }), 3_000],
    [ing({ thumbnail_paused: true }), 30_000],
  ])('ingestion poll for %o: %i ms', (s, ms) => {
    expect(ingestionPollMs(s)).toBe(ms);
  });

  const entry = (paused: boolean): SyncState => ({
    paused,
    progress: { deviceId: 'd', deviceName: 'P', batchId: 'b', filesReceived: 0, filesTotal: 0, bytesReceived: 0, bytesTotal: null, currentFileOrdinal: undefined, speedBytesPerSecond: null, etaSeconds: null },
  });
  it.each([
    [null, {}, 30_000],
    [{ scanStarted: true, drainComplete: false }, {}, 3_000],
    [{ scanStarted: true, drainComplete: true }, {}, 30_000],
    [null, { d: entry(false) }, 3_000],
    [null, { d: entry(true) }, 30_000],
  ])('count poll for scan %o and transfers %o: %i ms', (scan, states, ms) => {
    expect(countPollMs(toScanProgress(scan), states)).toBe(ms);
  });

  it.each([
    ['a count', { count: 12 }, 12],
    ['zero', { count: 0 }, 0],
    ['a negative count', { count: -1 }, null],
    ['a count as text', { count: '12' }, null],
    ['an endless count', { count: Infinity }, null],
    ['no count', {}, null],
    ['a list', [12], null],
    ['no body', null, null],
  ])('uploaded count from %s', (_what, body, expected) => {
    expect(toUploadedCount(body)).toBe(expected);
  });

  it.each([
    ['running', { status: 'running', done: 3, total: 9 }, { running: true, paused: false, done: 3, total: 9 }],
    ['paused', { status: 'paused', done: 3, total: 9 }, { running: true, paused: true, done: 3, total: 9 }],
    ['junk counts read 0', { done: -2, total: 'many' }, { running: true, paused: false, done: 0, total: 0 }],
    ['an endless count reads 0', { done: NaN, total: Infinity }, { running: true, paused: false, done: 0, total: 0 }],
    ['a payload that is not an object', 'captions', { running: true, paused: false, done: 0, total: 0 }],
  ])('caption progress: %s', (_what, payload, expected) => {
    expect(toCaptionProgress(payload)).toEqual(expected);
  });
});

describe('AI processing rows', () => {
  const base: AiInputs = { ingestion: ing(), scan: null, modelLoading: false, captioning: { running: false, paused: false, done: 0, total: 0 }, rebuild: null };

  it('come in their fixed order', () => {
    const rows = aiRows({
      ingestion: ing({ queued: 2, thumbnailed: 3, errors: 1, indexing_paused: true }),
      scan: toScanProgress({ scanStarted: true, drainComplete: false, discovered: 3, processed: 2, scanComplete: true }),
      modelLoading: true,
      captioning: { running: true, paused: false, done: 1, total: 5 },
      rebuild: { status: 'running', done: 1, total: 200 },
    });
    expect(rows.map((r) => r.kind)).toEqual(['scan', 'loadingModel', 'captions', 'thumbnailRebuild', 'thumbnails', 'indexing', 'errors']);
  });

  it('all complete only when nothing else applies', () => {
    expect(aiRows(base).map((r) => r.kind)).toEqual(['allComplete']);
    expect(aiRows({ ...base, captioning: { running: true, paused: false, done: 0, total: 0 } }).map((r) => r.kind)).toEqual(['allComplete']);
  });

  it.each([
    [{ scanStarted: true, drainComplete: false, discovered: 3, processed: 2, scanComplete: true }, { mode: 'percent', percent: 66.6 }],
    [{ scanStarted: true, drainComplete: false, discovered: 3, processed: 2, scanComplete: false }, { mode: 'count', processed: 2, discovered: 3 }],
    [{ scanStarted: true, drainComplete: false, discovered: 0 }, { mode: 'preparing' }],
    [{ scanStarted: true, drainComplete: false, discovered: 5, processed: 9, scanComplete: true }, { mode: 'percent', percent: 100 }],
  ])('scan row for %o', (scan, expected) => {
    expect(aiRows({ ...base, scan: toScanProgress(scan) })[0]).toMatchObject({ kind: 'scan', ...expected });
  });

  it.each([
    [1, 3, 33.3],
    [2, 3, 66.6],
    [1, 10, 10],
    [999, 1000, 99.9],
  ])('scan percent %i of %i is %d (cut, not rounded)', (p, d, pct) => {
    expect(scanPercent(p, d)).toBe(pct);
  });

  it.each([
    [ing({ thumbnailed: 40, queued: 40, indexing_paused: true }), { paused: true, waiting: true, count: 40 }],
    [ing({ thumbnailed: 40, indexing_paused: true }), { paused: true, waiting: false }],
    [ing({ processing: 2, done: 5, errors: 1 }), { paused: false, waiting: false, count: 2, indexedSoFar: 6 }],
  ])('indexing row for %o', (ingestion, expected) => {
    expect(aiRows({ ...base, ingestion }).find((r) => r.kind === 'indexing')).toMatchObject(expected);
  });

  it.each([
    [{ status: 'running', done: 0, total: 500 }, 1],
    [{ status: 'running', done: 250, total: 500 }, 50],
    [{ status: 'running', done: 900, total: 500 }, 100],
  ])('thumbnail rebuild bar %o is %i %%', (rebuild, percent) => {
    expect(aiRows({ ...base, rebuild }).find((r) => r.kind === 'thumbnailRebuild')).toMatchObject({ percent });
  });
});

describe('phone cards', () => {
  it.each([
    [10, 1_000_000, 1.5],
    [0, 1_000_000, 0],
    [500_000, 1_000_000, 50],
    [2_000_000, 1_000_000, 100],
    [5, 0, 0],
  ])('byte bar of %i / %i is %d %%', (r, t, pct) => {
    expect(byteBarPercent(r, t)).toBe(pct);
  });

  it.each([
    [5, 120, '  5'],
    [120, 120, '120'],
    [7, 9, '7'],
  ])('ordinal %i of %i is %j', (n, total, text) => {
    expect(paddedOrdinal(n, total)).toBe(text);
  });

  it('orders by last contact, newest first; unknown times last in store order; forgotten left out', () => {
    const list = [
      toDevice({ id: 'a', lastSeen: null }),
      toDevice({ id: 'b', lastSeen: '2024-01-01T00:00:00Z' }),
      toDevice({ id: 'c', lastSeen: 'garbage' }),
      toDevice({ id: 'd', lastSeen: '2024-06-01T00:00:00Z' }),
      toDevice({ id: 'e', lastSeen: '2024-06-01T00:00:00Z' }),
      toDevice({ id: 'f', lastSeen: '2025-01-01T00:00:00Z', forgottenAt: '2025-01-02T00:00:00Z' }),
    ];
    expect(orderDevices(list).map((d) => d.id)).toEqual(['d', 'e', 'b', 'a', 'c']);
  });
});

describe('recent files', () => {
  const f = (o: Record<string, unknown>) => toRecentFile({ id: 1, filename: 'a.jpg', ...o })!;
  const phones = [toDevice({ id: 'd1', deviceName: 'Pixel 8', deviceAlias: 'Work phone' })];

  it.each([
    ['no id', { filename: 'x' }, null],
    ['a text id', { id: '5' }, null],
    ['a negative id', { id: -1 }, null],
    ['a fractional id', { id: 1.5 }, null],
    ['a huge name', { id: 1, filename: 'n'.repeat(1000) }, { filename: 'n'.repeat(128) }],
    ['a numeric session', { id: 1, syncSessionId: 42 }, { syncSessionId: '42' }],
    ['thumbAvailable as text', { id: 1, thumbAvailable: 'true' }, { thumbAvailable: false }],
  ])('reads %s', (_what, raw, expected) => {
    const file = toRecentFile(raw);
    if (expected === null) expect(file).toBeNull();
    else expect(file).toMatchObject(expected);
  });

  it.each([
    [{ displayName: 'Named' }, 'Named'],
    [{ sourceDeviceId: 'd1' }, 'Work phone'],
    [{ sourceDeviceId: 'zz', deviceName: 'Pixel 8' }, 'Work phone'],
    [{ deviceName: 'Galaxy' }, 'Galaxy'],
    [{}, null],
  ])('device name of %o', (o, name) => {
    expect(deviceNameOfFile(f(o), phones)).toBe(name);
  });

  it('two files of one session and one without a session from the same phone form two groups', () => {
    const files: RecentFile[] = [
      f({ id: 1, syncSessionId: 's1', deviceName: 'Pixel 8' }),
      f({ id: 2, deviceName: 'Pixel 8' }),
      f({ id: 3, syncSessionId: 's1', deviceName: 'Pixel 8' }),
    ];
    expect(groupRecentFiles(files).map((g) => g.files.map((x) => x.id))).toEqual([[1, 3], [2]]);
  });

  it.each([
    [{ syncSessionId: 's', deviceName: 'Pixel 8', syncAt: '2025-03-04T10:05:00Z' }, 'recentFiles.syncedFrom'],
    [{ deviceName: 'Pixel 8' }, 'recentFiles.fromDevices'],
    [{ syncSessionId: 's' }, 'recentFiles.recentlyAdded'],
    [{}, 'recentFiles.recentlyAdded'],
  ])('heading of %o', (o, key) => {
    expect(groupHeading(f(o), phones, 'en').key).toBe(key);
  });
});

describe('preview memory limit', () => {
  const MIB = 1024 * 1024;
  it.each([
    [8, 500 * MIB],
    [16, 983 * MIB],
    [64, 3932 * MIB],
    [128, 4096 * MIB],
    [0, DEFAULT_PREVIEW_LIMIT],
    ['16', DEFAULT_PREVIEW_LIMIT],
    [-4, DEFAULT_PREVIEW_LIMIT],
    [Number.NaN, DEFAULT_PREVIEW_LIMIT],
    [1e300, 4096 * MIB],
  ])('%s GB gives %i bytes', (gb, bytes) => {
    expect(previewLimitFor(gb)).toBe(bytes);
  });

  afterEach(() => {
    vi.unstubAllGlobals();
    resetPreviewLimitForTests();
    resetApiClientForTests();
  });

  it('is asked once; a failure gives the floor without asking again', async () => {
    const { calls } = stubFetch(() => json({ error: 'x' }, 500));
    expect(await loadPreviewLimit()).toBe(DEFAULT_PREVIEW_LIMIT);
    expect(await loadPreviewLimit()).toBe(DEFAULT_PREVIEW_LIMIT);
    expect(calls).toHaveLength(1);
  });

  const body = (n: number, length?: string) =>
    new Response(new Uint8Array(n), { headers: length === undefined ? {} : { 'Content-Length': length } });
  it.each([
    ['declared too large', body(10, '5000'), 1000, 'tooLarge'],
    ['lies about its length', body(5000, '10'), 1000, 'tooLarge'],
    ['no declared length, too large', body(5000), 1000, 'tooLarge'],
    ['junk length, small', body(10, 'abc'), 1000, 10],
    ['within the limit', body(1000, '1000'), 1000, 1000],
  ])('a body that is %s', async (_what, res, limit, expected) => {
    const abort = vi.fn();
    const read = readBlobWithinLimit(res, limit, abort);
    if (expected === 'tooLarge') {
      await expect(read).rejects.toBeInstanceOf(TooLargeError);
      expect(abort).toHaveBeenCalled();
    } else {
      expect((await read).size).toBe(expected);
    }
  });
});

// ---- the page ------------------------------------------------------------------------------

interface Answers {
  ingestion: Record<string, unknown>;
  count: number;
}

function serve(a: Answers) {
  return stubFetch((req: RecordedFetch) => {
    const path = new URL(req.url).pathname;
    switch (path) {
      case '/api/ingestion/status':
        return json(a.ingestion);
      case '/api/sync/uploaded-count':
        return json({ count: a.count });
      case '/api/sync/history':
        return json({ sessions: [] });
      case '/api/sync/recent':
        return json({ files: [] });
      case '/api/status':
        return json({ desktopSyncRole: 'primary' });
      case '/api/ws-ticket':
        return json({ ticket: 't' });
      default:
        return json({});
    }
  });
}

const hits = (calls: RecordedFetch[], path: string) => calls.filter((c) => new URL(c.url).pathname === path).length;

describe('ActivityPage', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.stubGlobal('WebSocket', FakeWebSocket);
    resetApiClientForTests();
    resetServerEventsForTests();
    resetDevicesStoreForTests();
    activitySlots.clear();
    useSyncStateStore.getState().clearAll();
    useDevicesStore.setState({ loaded: true, devices: [toDevice({ id: 'd1', deviceName: 'Pixel 8', online: true })] });
  });

  afterEach(restoreTestEnv);

  const mount = async () => {
    const view = render(
      <MemoryRouter>
        <ActivityPage />
      </MemoryRouter>,
    );
    await act(async () => {
      await flush(30);
    });
    return view;
  };

  it('polls ingestion every 30 s when idle and every 3 s while work is queued, switching as it changes', async () => {
    const answers: Answers = { ingestion: { done: 5 }, count: 5 };
    const { calls } = serve(answers);
    await mount();
    const start = hits(calls, '/api/ingestion/status');
    await tick(29_000);
    expect(hits(calls, '/api/ingestion/status')).toBe(start);
    await tick(1_000);
    expect(hits(calls, '/api/ingestion/status')).toBe(start + 1);

    await act(async () => {
      dispatchServerEvent('sync:stats', { pending: 4 });
      await flush();
    });
    const fast = hits(calls, '/api/ingestion/status');
    answers.ingestion = { queued: 4, done: 5 };
    await tick(3_000);
    expect(hits(calls, '/api/ingestion/status')).toBe(fast + 1);
    await tick(3_000);
    expect(hits(calls, '/api/ingestion/status')).toBe(fast + 2);

    answers.ingestion = { done: 9 };
    await tick(3_000);
    const slow = hits(calls, '/api/ingestion/status');
    await tick(27_000);
    expect(hits(calls, '/api/ingestion/status')).toBe(slow);
    await tick(3_000);
    expect(hits(calls, '/api/ingestion/status')).toBe(slow + 1);
  });

  it('polls the uploaded count every 3 s while a phone sends and every 30 s otherwise', async () => {
    const { calls } = serve({ ingestion: { done: 5 }, count: 5 });
    await mount();
    const start = hits(calls, '/api/sync/uploaded-count');
    await act(async () => {
      useSyncStateStore.getState().updateEntry('d1', () => ({
        paused: false,
        progress: { deviceId: 'd1', deviceName: 'Pixel 8', batchId: 'b', filesReceived: 1, filesTotal: 9, bytesReceived: 10, bytesTotal: 100, currentFileOrdinal: 2, speedBytesPerSecond: null, etaSeconds: null },
      }));
    });
    await tick(3_000);
    expect(hits(calls, '/api/sync/uploaded-count')).toBeGreaterThanOrEqual(start + 1);
    await act(async () => {
      useSyncStateStore.getState().updateEntry('d1', (e) => (e ? { ...e, paused: true } : e));
    });
    const paused = hits(calls, '/api/sync/uploaded-count');
    await tick(29_000);
    expect(hits(calls, '/api/sync/uploaded-count')).toBe(paused);
  });

  it('merges sync:stats into the AI rows and keeps the figures for the next visit', async () => {
    serve({ ingestion: { done: 5 }, count: 5 });
    const view = await mount();
    expect(screen.getByTestId('ai-row-complete')).toBeTruthy();
    await act(async () => {
      dispatchServerEvent('sync:stats', { pending: 2, thumbnailing: 1, thumbnail_paused: true });
      await flush();
    });
    expect(screen.getByTestId('ai-row-thumbnails').textContent).toContain('Preparing thumbnails — 3 files pending · Paused for sync');
    expect(screen.getByTestId('thumbnail-paused-track')).toBeTruthy();
    view.unmount();

    stubFetch(() => new Promise<Response>(() => {})); // nothing answers on the next visit
    await mount();
    expect(screen.queryByTestId('activity-loading')).toBeNull();
    expect(screen.getByTestId('ai-row-thumbnails')).toBeTruthy();
  });

  it('debug:reset returns to the loading form, empties the chat and shows the notice for 4 s', async () => {
    const answers: Answers = { ingestion: { done: 5 }, count: 5 };
    serve(answers);
    useChatStore.getState().setMessages([{ id: 1 }]);
    await mount();
    stubFetch(() => new Promise<Response>(() => {})); // the figures are on their way
    await act(async () => {
      dispatchServerEvent('debug:reset', undefined);
      await flush();
    });
    expect(screen.getByTestId('activity-loading')).toBeTruthy();
    expect(useChatStore.getState().messages).toEqual([]);
    serve(answers);
    await act(async () => {
      dispatchServerEvent('ws:reconnected', Date.now());
      await flush(30);
    });
    expect(screen.getByTestId('sync-history-section').textContent).toContain('Sync history was reset.');
    await tick(4_000);
    expect(screen.getByTestId('sync-history-section').textContent).not.toContain('Sync history was reset.');
  });

  it('Recent Sync: a refused reload keeps the list shown and says loading failed, never "No sync history yet"', async () => {
    let history: () => Response = () => json({ sessions: [{ id: 's1', deviceName: 'Pixel 8', state: 'completed', startedAt: '2026-12-12T09:00:00Z', uploaded: 3 }] });
    const base = serve({ ingestion: { done: 5 }, count: 5 }).fn.getMockImplementation()!;
    vi.stubGlobal('fetch', (input: RequestInfo | URL, init?: RequestInit) => (new URL(String(input)).pathname === '/api/sync/history' ? Promise.resolve(history()) : base(input, init)));
    await mount();
    const section = () => screen.getByTestId('sync-history-section');
    expect(section().querySelectorAll('[data-testid="session-summary-row"]')).toHaveLength(1);
    history = () => new Response('{"error":"history is being rebuilt"}', { status: 503 });
    await act(async () => {
      dispatchServerEvent('sync:done', {});
      await flush(30);
    });
    expect(section().querySelectorAll('[data-testid="session-summary-row"]')).toHaveLength(1);
    expect(section().textContent).not.toContain('No sync history yet');
    expect(screen.getByTestId('recent-sync-error').textContent).toBe('Could not load: history is being rebuilt');
  });

  it.each<[string, () => Response, string | null]>([
    ['a tier answer shows its badge', () => json({ tier: 'standard' }), 'standard'],
    ['a refused tier request shows no badge, never Basic', () => json({ error: 'tier unknown' }, 503), null],
  ])('the title row: %s', async (_what, tier, shown) => {
    const base = serve({ ingestion: { done: 5 }, count: 5 }).fn.getMockImplementation()!;
    vi.stubGlobal('fetch', (input: RequestInfo | URL, init?: RequestInit) => (new URL(String(input)).pathname === '/api/tier' ? Promise.resolve(tier()) : base(input, init)));
    await mount();
    expect(document.querySelector('[data-tier]')?.getAttribute('data-tier') ?? null).toBe(shown);
  });

  it('two sync:stats events before a render both count', async () => {
    serve({ ingestion: { done: 5 }, count: 5 });
    await mount();
    await act(async () => {
      dispatchServerEvent('sync:stats', { pending: 2 });
      dispatchServerEvent('sync:stats', { thumbnailing: 1 });
      await flush();
    });
    expect(screen.getByTestId('ai-row-thumbnails').textContent).toContain('Preparing thumbnails — 3 files pending');
  });

  it('answers to requests sent before debug:reset do not refill the page', async () => {
    serve({ ingestion: { done: 5 }, count: 5 });
    await mount();
    const late: ((r: Response) => void)[] = [];
    stubFetch(() => new Promise<Response>((r) => late.push(r)));
    // A poll goes out, then the reset comes; the poll's answer is from before it.
    await tick(30_000);
    const before = late.length;
    expect(before).toBeGreaterThan(0);
    await act(async () => {
      dispatchServerEvent('debug:reset', undefined);
      await flush();
    });
    await act(async () => {
      for (const answer of late.slice(0, before)) answer(json({ queued: 7, done: 5, count: 5, sessions: [], files: [] }));
      await flush(30);
    });
    expect(screen.getByTestId('activity-loading')).toBeTruthy();
  });

  // What the page shows of each read: before the reset the server holds `old`, after it `fresh`.
  const sections: [string, () => void][] = [
    ['/api/ingestion/status', () => expect(screen.queryByTestId('ai-row-errors')).toBeNull()],
    ['/api/sync/uploaded-count', () => expect(screen.getByTestId('library-file-count').textContent).toBe('1 file')],
    ['/api/sync/history', () => expect(screen.getByTestId('sync-history-section').textContent).toContain('No sync history yet')],
    ['/api/sync/recent', () => expect(screen.queryByRole('button', { name: 'before-reset.jpg' })).toBeNull()],
  ];
  it.each(sections)('a late answer of %s sent before debug:reset does not undo the answer after it', async (late, check) => {
    const old: { ingestion: Record<string, number>; count: number; sessions: object[]; files: object[] } = {
      ingestion: { done: 5, errors: 3 },
      count: 5,
      sessions: [{ id: 7, kind: 'phone', state: 'completed', sourceDeviceName: 'Pixel 8', uploadedCount: 4, eventAt: Date.now() / 1000 }],
      files: [{ id: 1, filename: 'before-reset.jpg', mimeType: 'image/jpeg', deviceName: 'Pixel 8', syncAt: new Date().toISOString() }],
    };
    const fresh = { ingestion: { done: 1 }, count: 1, sessions: [], files: [] };
    let server = old;
    let holding = false;
    const held: { path: string; release: () => void }[] = [];
    stubFetch((req) => {
      const path = new URL(req.url).pathname;
      const body =
        path === '/api/ingestion/status' ? server.ingestion
        : path === '/api/sync/uploaded-count' ? { count: server.count }
        : path === '/api/sync/history' ? { sessions: server.sessions }
        : path === '/api/sync/recent' ? { files: server.files }
        : {};
      if (!holding) return json(body);
      // Answered with what the server held when it was asked, released by the test.
      return new Promise<Response>((r) => held.push({ path, release: () => r(json(body)) }));
    });
    await mount();
    holding = true;
    await act(async () => {
      dispatchServerEvent('sync:done', {});
      await flush();
    });
    expect(held.map((h) => h.path).sort()).toEqual(sections.map(([p]) => p).sort());
    holding = false;
    server = fresh;
    await act(async () => {
      dispatchServerEvent('debug:reset', undefined);
      await flush(30);
    });
    await act(async () => {
      held.find((h) => h.path === late)!.release();
      await flush(30);
    });
    check();
  });

  describe('a refused action is said where the user clicked, with the server\'s reason', () => {
    const refusals: [string, () => Response, string][] = [
      ['its error field', () => json({ error: 'queue is locked' }, 409), 'queue is locked'],
      ['its message field', () => json({ message: 'thumbnailer crashed' }, 500), 'thumbnailer crashed'],
      ['an empty body', () => new Response('', { status: 502 }), 'HTTP 502'],
    ];
    const pageServer = (routes: Record<string, Handler>) =>
      routeServer(
        {
          'GET /api/sync/uploaded-count': () => json({ count: 5 }),
          'GET /api/sync/history': () => json({ sessions: [] }),
          'GET /api/ws-ticket': () => json({ ticket: 't' }),
          ...routes,
        },
        { fallback: () => json({}) },
      );

    it.each(refusals)('Retry failed files, refused with %s', async (_what, answer, reason) => {
      const server = pageServer({
        'GET /api/ingestion/status': () => json({ done: 5, errors: 2 }),
        'POST /api/ingestion/retry-failed': answer,
      });
      await mount();
      fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
      await act(async () => {
        await flush(30);
      });
      expect(server.count('POST /api/ingestion/retry-failed')).toBe(1);
      const said = screen.getByTestId('retry-error').textContent;
      expect(said).toContain('Retry failed — check server connection');
      expect(said).toContain(reason);
      expect((screen.getByRole('button', { name: 'Retry' }) as HTMLButtonElement).disabled).toBe(false);
    });

    it.each(refusals)('Fix thumbnails, refused with %s', async (_what, answer, reason) => {
      const server = pageServer({
        'GET /api/ingestion/status': () => json({ done: 5 }),
        'GET /api/sync/recent': () =>
          json({ files: [{ id: 1, filename: 'a.jpg', mimeType: 'image/jpeg', deviceName: 'Pixel 8', syncAt: new Date().toISOString(), thumbAvailable: false }] }),
        'POST /api/ingestion/regen-thumbs': answer,
      });
      await mount();
      fireEvent.click(screen.getByRole('button', { name: 'Fix thumbnails' }));
      await act(async () => {
        await flush(30);
      });
      expect(server.count('POST /api/ingestion/regen-thumbs')).toBe(1);
      expect(screen.getByTestId('fix-thumbnails-error').textContent).toBe(`Rebuilding all thumbnails failed: ${reason}`);
      expect((screen.getByRole('button', { name: 'Fix thumbnails' }) as HTMLButtonElement).disabled).toBe(false);
    });

    it('a rebuild started elsewhere that fails while the page shows no rows is said on the page, not only app-wide', async () => {
      pageServer({ 'GET /api/ingestion/status': () => new Response('{"error":"database is locked"}', { status: 500 }) });
      mountNoticeFrame();
      await mount();
      expect(screen.getByTestId('ai-processing-failed')).toBeTruthy();
      await act(async () => {
        await runShared(SHARED_WORK.rebuildThumbnails, '[test]', async () => {
          throw new Error('API error 500: {"error":"disk full"}');
        });
      });
      expect(screen.getByTestId('fix-thumbnails-error').textContent).toBe('Rebuilding all thumbnails failed: disk full');
      expect(frameNotices()).toEqual([]);
    });

    it.each([
      ['while it is still loading', 'activity-loading', { 'GET /api/ingestion/status': neverAnswers }],
      [
        'with the first-sync guide',
        'activity-empty',
        {
          'GET /api/devices': () => json({ devices: [] }),
          'GET /api/ingestion/status': () => json({}),
          'GET /api/sync/uploaded-count': () => json({ count: 0 }),
        },
      ],
    ] as const)('a library job started elsewhere that fails %s is said on the page, not swallowed', async (_when, form, routes) => {
      pageServer(routes);
      resetDevicesStoreForTests();
      void useDevicesStore.getState().fetchDevices();
      mountNoticeFrame();
      await mount();
      expect(screen.getByTestId(form)).toBeTruthy();
      await act(async () => {
        await runShared(SHARED_WORK.rebuildThumbnails, '[test]', async () => {
          throw new Error('API error 500: {"error":"disk full"}');
        });
        await runShared(SHARED_WORK.retryFailed, '[test]', async () => {
          throw new Error('API error 503: ');
        });
      });
      expect(screen.getByTestId(form)).toBeTruthy();
      expect(screen.getByTestId('fix-thumbnails-error').textContent).toBe('Rebuilding all thumbnails failed: disk full');
      expect(screen.getByTestId('retry-error').textContent).toContain('HTTP 503');
      expect(frameNotices()).toEqual([]);
    });
  });

  describe('figures that could not be read are said, never shown as an empty library', () => {
    const refused = () => new Response('{"error":"database is locked"}', { status: 500 });
    const good: Record<string, Handler> = {
      'GET /api/devices': () => json({ devices: [{ id: 'd1', deviceName: 'Pixel 8' }, { id: 'd2', deviceName: 'iPad' }] }),
      'GET /api/ingestion/status': () => json({ done: 5 }),
      'GET /api/sync/uploaded-count': () => json({ count: 5 }),
      'GET /api/sync/recent': () => json({ files: [{ id: 1, filename: 'a.jpg', mimeType: 'image/jpeg', deviceName: 'Pixel 8', syncAt: new Date().toISOString(), thumbAvailable: true }] }),
    };

    it.each([
      ['refused', refused, 'database is locked'],
      ['never answered', neverAnswers, 'The server did not answer'],
    ] as const)('%s: no first-sync guide, no zeros; each section says so and Try again reads it', async (_what, answer, reason) => {
      const server = routeServer(
        {
          ...Object.fromEntries(Object.keys(good).map((k) => [k, answer])),
          'GET /api/sync/history': () => json({ sessions: [] }),
          'GET /api/ws-ticket': () => json({ ticket: 't' }),
        },
        { fallback: () => json({}) },
      );
      resetDevicesStoreForTests();
      void useDevicesStore.getState().fetchDevices();
      await mount();
      await tick(10_000);

      expect(screen.queryByTestId('activity-loading')).toBeNull();
      expect(screen.queryByTestId('activity-empty')).toBeNull();
      const page = screen.getByTestId('activity-page');
      expect(page.textContent).not.toContain('No files yet');
      expect(page.textContent).not.toContain('All complete');
      const failed = ['activity-devices-failed', 'recent-files-failed', 'ai-processing-failed', 'library-count-failed'].map((id) => screen.getByTestId(id));
      for (const section of failed) expect(section.textContent).toContain(`Could not load: ${reason}`);

      for (const [route, h] of Object.entries(good)) server.set(route, h);
      for (const section of failed) fireEvent.click(within(section).getByRole('button', { name: 'Try again' }));
      await act(async () => {
        await flush(40);
      });
      expect(screen.queryByTestId('activity-devices-failed')).toBeNull();
      expect(screen.getAllByTestId('device-card')).toHaveLength(2);
      expect(screen.getByTestId('library-file-count').textContent).toContain('5');
      expect(screen.getByTestId('ai-row-complete')).toBeTruthy();
      expect(screen.getAllByTestId('recent-group')).toHaveLength(1);
    });

    it('the first-sync guide still shows when the server says there is nothing', async () => {
      routeServer(
        {
          'GET /api/devices': () => json({ devices: [] }),
          'GET /api/ingestion/status': () => json({}),
          'GET /api/sync/uploaded-count': () => json({ count: 0 }),
          'GET /api/ws-ticket': () => json({ ticket: 't' }),
        },
        { fallback: () => json({}) },
      );
      resetDevicesStoreForTests();
      void useDevicesStore.getState().fetchDevices();
      await mount();
      await act(async () => {
        await flush(40);
      });
      expect(screen.getByTestId('activity-empty')).toBeTruthy();
    });
  });

  it('the advanced model reads give up at their time limit and end with the page', async () => {
    const server = routeServer(
      {
        'GET /api/ingestion/status': () => json({ done: 5 }),
        'GET /api/sync/uploaded-count': () => json({ count: 5 }),
        'GET /api/advanced-model': neverAnswers,
        'GET /api/advanced-model/captioning': neverAnswers,
        'GET /api/ws-ticket': () => json({ ticket: 't' }),
      },
      { fallback: () => json({}) },
    );
    const view = await mount();
    const reads = () => [...server.requests('GET /api/advanced-model'), ...server.requests('GET /api/advanced-model/captioning')];
    expect(reads()).toHaveLength(2);
    expect(reads().map((r) => r.signal?.aborted)).toEqual([false, false]);
    await tick(30_000);
    expect(reads().map((r) => r.signal?.aborted)).toEqual([true, true]);
    view.unmount();
    (await mount()).unmount();
    expect(reads().map((r) => r.signal?.aborted)).toEqual([true, true, true, true]);
  });

  it('a live transfer shows the padded ordinal and a 1.5 % bar for a tiny start', async () => {
    serve({ ingestion: { done: 5 }, count: 5 });
    await mount();
    await act(async () => {
      useSyncStateStore.getState().updateEntry('d1', () => ({
        paused: false,
        progress: { deviceId: 'd1', deviceName: 'Pixel 8', batchId: 'b', filesReceived: 4, filesTotal: 120, bytesReceived: 10, bytesTotal: 1_000_000, currentFileOrdinal: 5, speedBytesPerSecond: 2048, etaSeconds: 600 },
      }));
    });
    expect(screen.getByTestId('device-card-files').textContent).toBe('Receiving   5 of 120 files');
    const bar = screen.getByTestId('sync-byte-progress').firstElementChild as HTMLElement;
    expect(bar.style.width).toBe('1.5%');
    expect(screen.getByTestId('device-card-bytes').textContent).toBe('10 B / 977 KB · 2 KB/s · about 10 min left');
  });
});
