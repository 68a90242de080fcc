import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '../../src/i18n';
import { ApiError, resetApiClientForTests } from '../../src/api/client';
import { dispatchServerEvent, resetServerEventsForTests } from '../../src/api/events';
import { toDevice } from '../../src/api/records';
import {
  changeFilter,
  DEFAULT_FILTERS,
  exportText,
  failedItems,
  historyDetailPath,
  historyExportPath,
  historyListPath,
  isHistoryGone,
  itemReasonKey,
  rangeStart,
  skippedItems,
  toSessionDetail,
  visibleSessions,
  type HistoryFilters,
} from '../../src/features/sync/history';
import { toSessionRecord } from '../../src/features/sync/sessionSummary';
import { RESET_NOTICE_MS, SyncHistoryPage } from '../../src/features/sync/SyncHistoryPage';
import { resetDevicesStoreForTests, useDevicesStore } from '../../src/stores/devicesStore';
import { POLL_TIME_LIMIT_CAP_MS } from '../../src/components/usePolling';
import { FakeWebSocket, flush, json, restoreTestEnv, stubFetch, tick, type RecordedFetch } from './helpers';

const f = (o: Partial<HistoryFilters> = {}): HistoryFilters => ({ ...DEFAULT_FILTERS, ...o });

describe('history filters', () => {
  it.each([
    ['computers drop the chosen phone', f({ deviceId: 'd1' }), 'kind', 'computer', f({ kind: 'computer', deviceId: 'all' })],
    ['phones keep the chosen phone', f({ deviceId: 'd1' }), 'kind', 'phone', f({ kind: 'phone', deviceId: 'd1' })],
    ['a phone cannot be chosen while computers are shown', f({ kind: 'computer' }), 'deviceId', 'd1', f({ kind: 'computer' })],
    ['a phone is chosen by its id', f(), 'deviceId', 'd 1&x', f({ deviceId: 'd 1&x' })],
    ['an empty phone value is all', f({ deviceId: 'd1' }), 'deviceId', '', f()],
    ['a status of the list', f(), 'status', 'completed_with_failures', f({ status: 'completed_with_failures' })],
    ['caught_up is no status of the list', f(), 'status', 'caught_up', f()],
    ['an unknown kind keeps the old one', f({ kind: 'phone' }), 'kind', 'tablet', f({ kind: 'phone' })],
    ['an unknown range keeps the old one', f(), 'range', '1y', f()],
    ['__proto__ is no range', f(), 'range', '__proto__', f()],
    ['today', f(), 'range', 'today', f({ range: 'today' })],
  ] as const)('%s', (_what, from, field, value, expected) => {
    expect(changeFilter(from, field, value)).toEqual(expected);
  });

  it.each([
    [f(), '/api/sync/history?limit=100'],
    [f({ kind: 'phone' }), '/api/sync/history?limit=100&kind=phone'],
    [f({ kind: 'computer' }), '/api/sync/history?limit=100&kind=computer'],
    [f({ deviceId: 'd-1' }), '/api/sync/history?limit=100&deviceId=d-1'],
    [f({ kind: 'phone', deviceId: 'a&b=c d' }), '/api/sync/history?limit=100&kind=phone&deviceId=a%26b%3Dc%20d'],
    // computer events belong to no phone, whatever the state says
    [f({ kind: 'computer', deviceId: 'd-1' }), '/api/sync/history?limit=100&kind=computer'],
  ])('list request for %o', (filters, path) => {
    expect(historyListPath(filters)).toBe(path);
  });

  it.each([
    ['s-1', '/api/sync/history/s-1', '/api/sync/history/s-1/export'],
    ['../../api/config', '/api/sync/history/..%2F..%2Fapi%2Fconfig', '/api/sync/history/..%2F..%2Fapi%2Fconfig/export'],
    ['a?b#c', '/api/sync/history/a%3Fb%23c', '/api/sync/history/a%3Fb%23c/export'],
  ])('session %s is one path segment', (id, detail, exported) => {
    expect(historyDetailPath(id)).toBe(detail);
    expect(historyExportPath(id)).toBe(exported);
  });
});

describe('date range and status on the page', () => {
  // Saturday 12 December 2026, 10:30 local time
  const now = new Date(2026, 11, 12, 10, 30, 0);
  const at = (d: Date) => Math.floor(d.getTime() / 1000);
  const nowS = at(now);
  const phone = (id: string, startedAt: number, state = 'completed') => toSessionRecord({ id, kind: 'phone', state, startedAt });

  it('today starts at local midnight, the others count whole days back', () => {
    expect(rangeStart('today', now)).toBe(at(new Date(2026, 11, 12)));
    expect(rangeStart('7d', now)).toBe(nowS - 7 * 86_400);
    expect(rangeStart('30d', now)).toBe(nowS - 30 * 86_400);
  });

  it('a session of yesterday evening is hidden by today and shown by 7 days', () => {
    const sessions = [phone('morning', at(new Date(2026, 11, 12, 8, 0))), phone('evening', at(new Date(2026, 11, 11, 21, 0)))];
    expect(visibleSessions(sessions, f({ range: 'today' }), now).map((s) => s.id)).toEqual(['morning']);
    expect(visibleSessions(sessions, f({ range: '7d' }), now).map((s) => s.id)).toEqual(['morning', 'evening']);
  });

  it('the range edge is inclusive and older sessions need 30 days', () => {
    const sessions = [phone('edge', nowS - 7 * 86_400), phone('past', nowS - 7 * 86_400 - 1), phone('old', nowS - 20 * 86_400)];
    expect(visibleSessions(sessions, f(), now).map((s) => s.id)).toEqual(['edge']);
    expect(visibleSessions(sessions, f({ range: '30d' }), now).map((s) => s.id)).toEqual(['edge', 'past', 'old']);
  });

  it('a computer event counts by its event time, and by its start without one', () => {
    const sessions = [
      toSessionRecord({ id: 'late-event', kind: 'computer', startedAt: nowS - 20 * 86_400, eventAt: nowS - 60 }),
      toSessionRecord({ id: 'old-event', kind: 'computer', startedAt: nowS - 60, eventAt: nowS - 20 * 86_400 }),
      toSessionRecord({ id: 'no-event', kind: 'computer', startedAt: nowS - 60 }),
      // a phone session's eventAt is not its time
      toSessionRecord({ id: 'phone', kind: 'phone', startedAt: nowS - 20 * 86_400, eventAt: nowS - 60 }),
    ];
    expect(visibleSessions(sessions, f(), now).map((s) => s.id)).toEqual(['late-event', 'no-event']);
  });

  it('status compares the state exactly: Completed keeps neither caught_up nor resumed', () => {
    const sessions = ['completed', 'caught_up', 'resumed', 'failed', 'paused'].map((s) => phone(s, nowS - 60, s));
    expect(visibleSessions(sessions, f({ status: 'completed' }), now).map((s) => s.id)).toEqual(['completed']);
    expect(visibleSessions(sessions, f({ status: 'interrupted' }), now)).toEqual([]);
    expect(visibleSessions(sessions, f(), now)).toHaveLength(5);
  });

  it('a session without any time is in no range', () => {
    expect(visibleSessions([toSessionRecord({ id: 'x', state: 'completed' })], f({ range: '30d' }), now)).toEqual([]);
  });
});

describe('session detail answers', () => {
  const session = { id: 's1', kind: 'phone', state: 'failed', sourceDeviceName: 'Pixel 8', startedAt: 1, failedCount: 1 };

  it.each([
    ['null', null],
    ['a list', [session]],
    ['text', 'session'],
    ['no session', { items: [] }],
    ['a session that is a list', { session: [session], items: [] }],
    ['a session that is text', { session: 's1', items: [] }],
  ])('%s is refused', (_what, body) => {
    expect(() => toSessionDetail(body)).toThrow();
  });

  it.each([
    ['absent items', { session }, []],
    ['items that are no list', { session, items: { 0: { id: 'a' } } }, []],
    [
      'junk entries take their defaults',
      { session, items: [null, 7, 'x', { id: {}, filename: 5, state: ['failed'], reasonCode: 3, safeErrorMessage: {} }] },
      [
        { id: 'item-0', filename: '', state: '', resolved: false, reasonCode: null, safeErrorMessage: null },
        { id: 'item-1', filename: '', state: '', resolved: false, reasonCode: null, safeErrorMessage: null },
        { id: 'item-2', filename: '', state: '', resolved: false, reasonCode: null, safeErrorMessage: null },
        { id: 'item-3', filename: '', state: '', resolved: false, reasonCode: null, safeErrorMessage: null },
      ],
    ],
    [
      'numeric ids become text, repeated ids stay apart',
      { session, items: [{ id: 4, state: 'failed' }, { id: '4', state: 'failed' }] },
      [
        { id: '4', filename: '', state: 'failed', resolved: false, reasonCode: null, safeErrorMessage: null },
        { id: '4#1', filename: '', state: 'failed', resolved: false, reasonCode: null, safeErrorMessage: null },
      ],
    ],
    [
      'control characters are flattened and blank texts dropped',
      { session, items: [{ id: 'a', filename: 'IMG\n\u0000_1.JPG\u001b', safeErrorMessage: ' \t ', reasonCode: '' }] },
      [{ id: 'a', filename: 'IMG _1.JPG', state: '', resolved: false, reasonCode: null, safeErrorMessage: null }],
    ],
  ])('%s', (_what, body, items) => {
    expect(toSessionDetail(body).items).toEqual(items);
  });

  it('a wall of text is cut to a bounded line', () => {
    const d = toSessionDetail({ session, items: [{ id: 'a', filename: '😀'.repeat(10_000), safeErrorMessage: 'e'.repeat(10_000) }] });
    expect(Array.from(d.items[0]!.filename)).toHaveLength(255);
    expect(d.items[0]!.filename.endsWith('…')).toBe(true);
    expect(d.items[0]!.safeErrorMessage!.length).toBe(500);
  });

  it.each([
    [undefined, false],
    [null, false],
    [0, true],
    [1_700_000_000, true],
    ['2026-12-01T10:00:00Z', true],
  ])('resolvedAt %o counts as resolved: %s', (resolvedAt, resolved) => {
    const body: Record<string, unknown> = { id: 'a', state: 'failed' };
    if (resolvedAt !== undefined) body.resolvedAt = resolvedAt;
    expect(toSessionDetail({ session, items: [body] }).items[0]!.resolved).toBe(resolved);
  });

  it('failed items leave out the resolved ones; skipped items are their own list', () => {
    const { items } = toSessionDetail({
      session,
      items: [
        { id: 'f1', state: 'failed' },
        { id: 'f2', state: 'failed', resolvedAt: 5 },
        { id: 's1', state: 'skipped', resolvedAt: 5 },
        { id: 'u1', state: 'uploaded' },
        { id: 'F', state: 'FAILED' },
      ],
    });
    expect(failedItems(items).map((i) => i.id)).toEqual(['f1']);
    expect(skippedItems(items).map((i) => i.id)).toEqual(['s1']);
  });

  it('an item without a reason reads "No issue"', () => {
    expect(itemReasonKey({ reasonCode: null })).toBe('syncHistory.reason.none');
    expect(itemReasonKey({ reasonCode: 'network_error' })).toBe('syncHistory.reason.network_error');
    for (const reasonCode of ['storage_full', 'constructor', '__proto__']) {
      expect(itemReasonKey({ reasonCode })).toBe('syncHistory.reason.unknown_error');
    }
  });

  it.each([
    [{ a: 1, b: [true, null] }, '{\n  "a": 1,\n  "b": [\n    true,\n    null\n  ]\n}'],
    [[], '[]'],
    ['text', '"text"'],
    [42, '42'],
    [null, 'null'],
    [{ html: '<script>alert(1)</script>' }, '{\n  "html": "<script>alert(1)</script>"\n}'],
  ])('export %o is written with two-space indents', (value, text) => {
    expect(exportText(value)).toBe(text);
  });

  it.each([
    [new ApiError(404, '{"error":"no session"}'), true],
    [new ApiError(404, ''), true],
    [new ApiError(500, 'API error 404: inside'), false],
    [new Error('API error 4040: x'), false],
    [new TypeError('Failed to fetch'), false],
    ['API error 404: thrown as text', true],
  ])('%o means the history was reset: %s', (error, gone) => {
    expect(isHistoryGone(error)).toBe(gone);
  });
});

// ---- the page --------------------------------------------------------------------------------

const NOW_S = Math.floor(new Date(2026, 11, 12, 10, 30).getTime() / 1000);
const phoneSession = (o: Record<string, unknown> = {}) => ({
  id: 's-1',
  kind: 'phone',
  state: 'completed_with_failures',
  sourceDeviceName: 'Pixel 8',
  sourceDeviceId: 'd1',
  startedAt: NOW_S - 600,
  uploadedCount: 4,
  failedCount: 2,
  uploadedBytes: 1_500_000,
  durationSeconds: 61,
  averageThroughputBytesPerSecond: 25_000,
  transferSpeedBytesPerSecond: 50_000,
  attempts: [
    { attemptNumber: 1, startedAt: NOW_S - 600, finishedAt: NOW_S - 560, uploadedBytes: 1_000_000, durationSeconds: 40 },
    { attemptNumber: 2, startedAt: NOW_S - 500, finishedAt: null, uploadedBytes: 0, durationSeconds: null },
  ],
  terminalReasonCode: 'network_error',
  ...o,
});
const computerEvent = { id: 'c-1', kind: 'computer', state: 'completed', direction: 'sent', peerDisplayName: 'Study PC', startedAt: NOW_S - 900, bytesCount: 0, filesCount: 3 };

interface Server {
  list: () => Response | Promise<Response>;
  detail: (id: string) => Response | Promise<Response>;
  exported: (id: string) => Response | Promise<Response>;
}

const defaultItems = [
  { id: 'i1', filename: 'IMG_1.HEIC', state: 'failed', reasonCode: 'network_error', safeErrorMessage: 'Connection reset' },
  { id: 'i2', filename: 'IMG_2.HEIC', state: 'failed', resolvedAt: 5, reasonCode: 'network_error' },
  { id: 'i3', filename: 'IMG_3.JPG', state: 'skipped', reasonCode: 'already_uploaded' },
  { id: 'i4', filename: 'IMG_4.JPG', state: 'failed' },
];

function serve(over: Partial<Server> = {}) {
  const s: Server = {
    list: () => json({ sessions: [phoneSession(), computerEvent] }),
    detail: (id) => json({ session: phoneSession({ id }), items: defaultItems }),
    exported: (id) => json({ session: { id }, items: [] }),
    ...over,
  };
  return stubFetch((req: RecordedFetch) => {
    const path = new URL(req.url).pathname;
    if (path === '/api/sync/history') return s.list();
    const m = /^\/api\/sync\/history\/([^/]+)(\/export)?$/.exec(path);
    if (m) return m[2] ? s.exported(decodeURIComponent(m[1]!)) : s.detail(decodeURIComponent(m[1]!));
    if (path === '/api/ws-ticket') return new Promise<Response>(() => {});
    return json({}, 404);
  });
}

const listCalls = (calls: RecordedFetch[]) => calls.filter((c) => new URL(c.url).pathname === '/api/sync/history');
const listUrl = (c: RecordedFetch) => {
  const u = new URL(c.url);
  return u.pathname + u.search;
};

async function settle() {
  await act(async () => {
    await flush(30);
  });
}

describe('SyncHistoryPage', () => {
  let warn: ReturnType<typeof vi.spyOn>;
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
    vi.setSystemTime(new Date(2026, 11, 12, 10, 30));
    warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.stubGlobal('WebSocket', FakeWebSocket);
    resetApiClientForTests();
    resetServerEventsForTests();
    resetDevicesStoreForTests();
    useDevicesStore.setState({
      loaded: true,
      devices: [
        toDevice({ id: 'd1', deviceName: 'Pixel 8' }),
        toDevice({ id: 'd2', deviceName: 'iPhone', deviceAlias: 'Lena’s iPhone' }),
        toDevice({ id: 'd3', deviceName: 'Old phone', forgottenAt: '2026-01-01T00:00:00Z', totalUploads: 3 }),
      ],
    });
  });

  afterEach(restoreTestEnv);

  const mount = async () => {
    const view = render(
      <MemoryRouter>
        <SyncHistoryPage />
      </MemoryRouter>,
    );
    await settle();
    return view;
  };
  const select = (testId: string) => screen.getByTestId(testId) as HTMLSelectElement;
  const choose = async (testId: string, value: string) => {
    fireEvent.change(select(testId), { target: { value } });
    await settle();
  };
  const rows = () => screen.queryAllByTestId('session-summary-row');
  const openFirst = async () => {
    fireEvent.click(within(rows()[0]!).getByRole('button'));
    await settle();
  };

  it('asks for 100 sessions and lists phone sessions as buttons and computer events as plain rows', async () => {
    const { calls } = serve();
    await mount();
    expect(listCalls(calls).map(listUrl)).toEqual(['/api/sync/history?limit=100']);
    expect(rows()).toHaveLength(2);
    expect(within(rows()[0]!).getByRole('button').textContent).toContain('Details');
    expect(within(rows()[1]!).queryByRole('button')).toBeNull();
    expect(rows()[1]!.textContent).toContain('Sent files to Study PC');
    // the device filter offers the phones that are not forgotten, by display name
    expect(Array.from(select('sync-history-device-filter').options).map((o) => o.text)).toEqual(['All devices', 'Pixel 8', 'Lena’s iPhone']);
    for (const [id, label] of [
      ['sync-history-kind-filter', 'Sync type'],
      ['sync-history-device-filter', 'Device'],
      ['sync-history-status-filter', 'Status'],
      ['sync-history-range-filter', 'Date range'],
    ]) {
      expect(screen.getByTestId(id!).getAttribute('aria-label')).toBe(label);
    }
    expect(select('sync-history-range-filter').value).toBe('7d');
  });

  it('an answer without a list shows the no-history texts', async () => {
    serve({ list: () => json({ sessions: 'many' }) });
    await mount();
    expect(rows()).toHaveLength(0);
    expect(screen.getByTestId('sync-history-empty').textContent).toContain('No sync history yet');
    expect(screen.getByTestId('sync-history-empty').textContent).toContain('Sync History starts with this version.');
  });

  it.each([
    ['a failed request', () => json({ error: 'boom' }, 500), 'Could not load: boom'],
    ['an answer that is no JSON', () => new Response('<html>', { status: 200 }), "Could not load: The server's answer could not be read (HTTP 200)"],
  ])('%s is said as a failure, not as no history', async (_what, list, shown) => {
    serve({ list });
    await mount();
    expect(rows()).toHaveLength(0);
    expect(screen.queryByTestId('sync-history-empty')).toBeNull();
    expect(screen.getByTestId('sync-history-error').textContent).toBe(shown);
  });

  it('computers with a phone chosen: the phone filter returns to all, is disabled, and the request has no deviceId', async () => {
    const { calls } = serve();
    await mount();
    await choose('sync-history-device-filter', 'd2');
    expect(listUrl(listCalls(calls).at(-1)!)).toBe('/api/sync/history?limit=100&deviceId=d2');
    await choose('sync-history-kind-filter', 'computer');
    expect(listUrl(listCalls(calls).at(-1)!)).toBe('/api/sync/history?limit=100&kind=computer');
    expect(select('sync-history-device-filter').value).toBe('all');
    expect(select('sync-history-device-filter').disabled).toBe(true);
    await choose('sync-history-kind-filter', 'phone');
    expect(listUrl(listCalls(calls).at(-1)!)).toBe('/api/sync/history?limit=100&kind=phone');
    expect(select('sync-history-device-filter').disabled).toBe(false);
  });

  it('status and range filter on the page without asking the server again', async () => {
    const { calls } = serve({
      list: () =>
        json({
          sessions: [
            phoneSession({ id: 'done', state: 'completed' }),
            phoneSession({ id: 'caught', state: 'caught_up', sourceDeviceName: 'Caught phone' }),
            phoneSession({ id: 'old', state: 'completed', startedAt: NOW_S - 10 * 86_400, sourceDeviceName: 'Old session' }),
          ],
        }),
    });
    await mount();
    expect(rows()).toHaveLength(2);
    await choose('sync-history-status-filter', 'completed');
    expect(rows()).toHaveLength(1);
    expect(rows()[0]!.textContent).not.toContain('Caught phone');
    await choose('sync-history-range-filter', '30d');
    expect(rows()).toHaveLength(2);
    expect(rows()[1]!.textContent).toContain('Old session');
    expect(listCalls(calls)).toHaveLength(1);
  });

  it('a phone session opens its detail: summary, figures, attempts, unresolved failures and skipped files', async () => {
    const { calls } = serve();
    await mount();
    await openFirst();
    expect(calls.some((c) => new URL(c.url).pathname === '/api/sync/history/s-1')).toBe(true);
    const panel = screen.getByTestId('sync-history-detail-panel');
    expect(within(panel).getByTestId('sync-history-detail-summary').textContent).toBe('Pixel 8 · Completed with failures · Network error');
    expect(within(panel).getByTestId('sync-history-detail-metrics').textContent).toBe(
      '1.5 MB synced · 1m 1s · 25 KB/s overall · 50 KB/s transfer',
    );
    const attempts = within(panel).getByTestId('sync-history-attempts');
    expect(attempts.textContent).toContain('2 attempts');
    const lines = within(attempts).getAllByRole('listitem').map((li) => li.textContent);
    expect(lines[0]).toMatch(/^Attempt 1 · .+ · 1\.0 MB synced · 40s$/);
    expect(lines[1]).toMatch(/^Attempt 2 · .+ · In progress$/);
    const failed = within(panel).getByTestId('sync-history-failed-items');
    expect(within(failed).getAllByRole('listitem').map((li) => li.textContent)).toEqual([
      'IMG_1.HEICNetwork errorConnection reset',
      'IMG_4.JPGNo issue',
    ]);
    expect(within(panel).getByTestId('sync-history-skipped-items').textContent).toBe('IMG_3.JPGAlready on this desktop');
    const retry = within(panel).getByRole('button', { name: 'Retry failed' }) as HTMLButtonElement;
    expect(retry.disabled).toBe(true);
    expect(panel.textContent).toContain('Retry from the source phone to send only failed items.');
  });

  it('a session with one attempt, no open failures and nothing to retry shows only the summary and export', async () => {
    serve({
      detail: (id) =>
        json({
          session: phoneSession({ id, state: 'completed', failedCount: 0, terminalReasonCode: null, attempts: [{ attemptNumber: 1 }] }),
          items: [{ id: 'a', filename: 'x.jpg', state: 'failed', resolvedAt: 10 }],
        }),
    });
    await mount();
    await openFirst();
    const panel = screen.getByTestId('sync-history-detail-panel');
    expect(within(panel).getByTestId('sync-history-detail-summary').textContent).toBe('Pixel 8 · Completed');
    expect(within(panel).queryByTestId('sync-history-attempts')).toBeNull();
    expect(within(panel).queryByTestId('sync-history-failed-items')).toBeNull();
    expect(within(panel).queryByTestId('sync-history-skipped-items')).toBeNull();
    expect(within(panel).queryByRole('button', { name: 'Retry failed' })).toBeNull();
    expect(within(panel).getByRole('button', { name: 'Export diagnostics' })).toBeTruthy();
  });

  it('codes the interface does not know read "Unknown error" in the list; the details keep the code beside it', async () => {
    const session = phoneSession({ terminalReasonCode: 'storage_full' });
    serve({
      list: () => json({ sessions: [session] }),
      detail: (id) =>
        json({
          session: { ...session, id },
          items: [
            { id: 'u1', filename: 'IMG_9.HEIC', state: 'failed', reasonCode: 'already_in_trash' },
            { id: 'u2', filename: 'IMG_8.HEIC', state: 'skipped', reasonCode: 'toString' },
          ],
        }),
    });
    await mount();
    expect(rows()[0]!.textContent).toContain('Completed with failuresUnknown error');
    expect(rows()[0]!.textContent).not.toContain('storage_full');
    await openFirst();
    const panel = screen.getByTestId('sync-history-detail-panel');
    expect(within(panel).getByTestId('sync-history-detail-summary').textContent).toBe(
      'Pixel 8 · Completed with failures · Unknown error (storage_full)',
    );
    expect(within(panel).getByTestId('sync-history-failed-items').textContent).toBe('IMG_9.HEICUnknown error (already_in_trash)');
    expect(within(panel).getByTestId('sync-history-skipped-items').textContent).toBe('IMG_8.HEICUnknown error (toString)');
    expect(panel.textContent).not.toMatch(/syncHistory\./);
  });

  it('export shows the answer as indented JSON; close and filter changes drop it with the detail', async () => {
    const { calls } = serve({ exported: (id) => json({ session: { id }, note: '<b>x</b>' }) });
    await mount();
    await openFirst();
    fireEvent.click(screen.getByTestId('sync-history-export'));
    await settle();
    expect(calls.some((c) => new URL(c.url).pathname === '/api/sync/history/s-1/export')).toBe(true);
    expect(screen.getByTestId('sync-history-export-text').textContent).toBe('{\n  "session": {\n    "id": "s-1"\n  },\n  "note": "<b>x</b>"\n}');

    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(screen.queryByTestId('sync-history-detail-panel')).toBeNull();

    await openFirst();
    expect(screen.queryByTestId('sync-history-export-text')).toBeNull();
    fireEvent.click(screen.getByTestId('sync-history-export'));
    await settle();
    await choose('sync-history-status-filter', 'failed');
    expect(screen.queryByTestId('sync-history-detail-panel')).toBeNull();
    expect(screen.queryByTestId('sync-history-export-text')).toBeNull();
  });

  it('ids with path characters are sent as one encoded segment', async () => {
    const { calls } = serve({ list: () => json({ sessions: [phoneSession({ id: '../config?x' })] }) });
    await mount();
    await openFirst();
    fireEvent.click(screen.getByTestId('sync-history-export'));
    await settle();
    const paths = calls.map((c) => new URL(c.url).pathname).filter((p) => p.startsWith('/api/sync/history/'));
    expect(paths).toEqual(['/api/sync/history/..%2Fconfig%3Fx', '/api/sync/history/..%2Fconfig%3Fx/export']);
  });

  it('a detail answered 404 means a reset: notice for 4 s, list reloaded; a second notice restarts the 4 s', async () => {
    const { calls } = serve({ detail: () => json({ error: 'gone' }, 404) });
    await mount();
    await openFirst();
    expect(screen.queryByTestId('sync-history-detail-panel')).toBeNull();
    expect(screen.getByTestId('sync-history-reset-notice').textContent).toBe('Sync history was reset.');
    expect(listCalls(calls)).toHaveLength(2);

    await act(async () => {
      await vi.advanceTimersByTimeAsync(RESET_NOTICE_MS - 1_000);
    });
    await openFirst();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(RESET_NOTICE_MS - 1_000);
    });
    expect(screen.getByTestId('sync-history-reset-notice')).toBeTruthy();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1_000);
    });
    expect(screen.queryByTestId('sync-history-reset-notice')).toBeNull();
  });

  it('an export answered 404 takes the reset path too', async () => {
    serve({ exported: () => json({ error: 'gone' }, 404) });
    await mount();
    await openFirst();
    fireEvent.click(screen.getByTestId('sync-history-export'));
    await settle();
    expect(screen.queryByTestId('sync-history-detail-panel')).toBeNull();
    expect(screen.getByTestId('sync-history-reset-notice')).toBeTruthy();
  });

  it('a refused Details or Export diagnostics is said where it was clicked, and changes nothing else', async () => {
    let exportOk = true;
    serve({
      detail: (id) => (id === 's-2' ? json({ error: 'boom' }, 500) : json({ session: phoneSession({ id }), items: [] })),
      exported: () => (exportOk ? json({ ok: 1 }) : Promise.reject(new TypeError('Failed to fetch'))),
      list: () => json({ sessions: [phoneSession(), phoneSession({ id: 's-2', sourceDeviceName: 'Second' })] }),
    });
    await mount();
    await openFirst();
    fireEvent.click(screen.getByTestId('sync-history-export'));
    await settle();
    expect(screen.queryByTestId('sync-history-export-error')).toBeNull();
    exportOk = false;
    fireEvent.click(screen.getByTestId('sync-history-export'));
    await settle();
    expect(screen.getByTestId('sync-history-export-text').textContent).toContain('"ok": 1');
    expect(screen.getByTestId('sync-history-export-error').textContent).toBe('Could not load: The server could not be reached');
    expect(warn).toHaveBeenCalledWith('[SyncHistoryPage] export diagnostics failed:', 'Failed to fetch');

    fireEvent.click(within(rows()[1]!).getByRole('button'));
    await settle();
    expect(within(rows()[1]!).getByTestId('session-summary-row-error').textContent).toBe('Could not load: boom');
    expect(within(rows()[0]!).queryByTestId('session-summary-row-error')).toBeNull();
    expect(screen.getByTestId('sync-history-detail-summary').textContent).toContain('Pixel 8');
    expect(screen.queryByTestId('sync-history-reset-notice')).toBeNull();
    // A Details that works again clears what the failed one said.
    fireEvent.click(within(rows()[0]!).getByRole('button'));
    await settle();
    expect(screen.queryByTestId('session-summary-row-error')).toBeNull();
  });

  it('a Details the server never answers is said under its row at the time limit', async () => {
    serve({ detail: () => new Promise<Response>(() => {}) });
    await mount();
    await openFirst();
    expect(screen.queryByTestId('session-summary-row-error')).toBeNull();
    await tick(30_000);
    expect(within(rows()[0]!).getByTestId('session-summary-row-error').textContent).toBe('Could not load: The server did not answer within 30 s');
    expect(screen.queryByTestId('sync-history-detail-panel')).toBeNull();
  });

  it('a detail answer that is no detail is said and opens nothing', async () => {
    serve({ detail: () => json({ items: [] }) });
    await mount();
    await openFirst();
    expect(screen.queryByTestId('sync-history-detail-panel')).toBeNull();
    expect(warn).toHaveBeenCalledWith('[SyncHistoryPage] fetch detail failed:', expect.any(String));
    expect(within(rows()[0]!).getByTestId('session-summary-row-error')).toBeTruthy();
  });

  it.each([
    ['refused', () => json({ error: 'history is being rebuilt' }, 503), 'Could not load: history is being rebuilt'],
    ['never answered', () => new Promise<Response>(() => {}), `Could not load: The server did not answer within ${POLL_TIME_LIMIT_CAP_MS / 1000} s`],
  ])('a list %s for a new filter keeps no rows of the old filter under it', async (_what, refused, shown) => {
    let answer: () => Response | Promise<Response> = () => json({ sessions: [phoneSession(), phoneSession({ id: 's-2', sourceDeviceName: 'Second' })] });
    serve({ list: () => answer() });
    await mount();
    expect(rows()).toHaveLength(2);
    answer = refused;
    await choose('sync-history-kind-filter', 'computer');
    await tick(30_000);
    expect(rows()).toHaveLength(0);
    expect(screen.queryByTestId('sync-history-empty')).toBeNull();
    expect(screen.getByTestId('sync-history-error').textContent).toBe(shown);
    // Back to the filter the rows were read for: they are read again, not shown from before.
    answer = () => json({ sessions: [phoneSession()] });
    await choose('sync-history-kind-filter', 'all');
    expect(rows()).toHaveLength(1);
    expect(screen.queryByTestId('sync-history-error')).toBeNull();
  });

  it('a slower answer for an earlier click does not replace the later detail', async () => {
    let releaseFirst: (r: Response) => void = () => {};
    serve({
      list: () => json({ sessions: [phoneSession(), phoneSession({ id: 's-2', sourceDeviceName: 'Second' })] }),
      detail: (id) =>
        id === 's-1'
          ? new Promise<Response>((r) => (releaseFirst = r))
          : json({ session: phoneSession({ id, sourceDeviceName: 'Second' }), items: [] }),
    });
    await mount();
    await openFirst();
    fireEvent.click(within(rows()[1]!).getByRole('button'));
    await settle();
    releaseFirst(json({ session: phoneSession(), items: [] }));
    await settle();
    expect(screen.getByTestId('sync-history-detail-summary').textContent).toMatch(/^Second/);
  });

  it('a list answer for filters already left is dropped', async () => {
    let releaseFirst: (r: Response) => void = () => {};
    let n = 0;
    serve({
      list: () => (n++ === 0 ? new Promise<Response>((r) => (releaseFirst = r)) : json({ sessions: [computerEvent] })),
    });
    await mount();
    await choose('sync-history-kind-filter', 'computer');
    releaseFirst(json({ sessions: [phoneSession()] }));
    await settle();
    expect(rows()).toHaveLength(1);
    expect(rows()[0]!.textContent).toContain('Sent files to Study PC');
  });

  it('a refused reload keeps the list shown and says loading failed; a first load shows loading, never "No sync history yet"', async () => {
    let answer: () => Response | Promise<Response> = () => new Promise<Response>(() => {});
    serve({ list: () => answer() });
    await mount();
    expect(screen.queryByTestId('sync-history-empty')).toBeNull();
    expect(screen.getByTestId('sync-history-loading')).toBeTruthy();
    answer = () => json({ sessions: [phoneSession()] });
    // The reload waits behind the unanswered first read until that one's time limit.
    await act(async () => {
      dispatchServerEvent('sync:done', {});
      await flush(30);
    });
    await tick(POLL_TIME_LIMIT_CAP_MS);
    expect(rows()).toHaveLength(1);
    answer = () => new Response('{"error":"history is being rebuilt"}', { status: 503 });
    await act(async () => {
      dispatchServerEvent('sync:done', {});
      await flush(30);
    });
    expect(rows()).toHaveLength(1);
    expect(screen.queryByTestId('sync-history-empty')).toBeNull();
    expect(screen.getByRole('alert').textContent).toBe('Could not load: history is being rebuilt');
  });

  it('a first load that fails says so instead of "No sync history yet"', async () => {
    serve({ list: () => new Response('', { status: 500 }) });
    await mount();
    expect(screen.queryByTestId('sync-history-empty')).toBeNull();
    expect(screen.getByRole('alert').textContent).toBe('Could not load: HTTP 500');
  });

  it('sync:done and ws:reconnected reload the list', async () => {
    const { calls } = serve();
    await mount();
    for (const event of ['sync:done', 'ws:reconnected']) {
      const before = listCalls(calls).length;
      await act(async () => {
        dispatchServerEvent(event, {});
        await flush(30);
      });
      expect(listCalls(calls).length, event).toBe(before + 1);
    }
  });

  it('many sync:done events make few list reads, never two at once, and one read after the last event', async () => {
    const state = { open: 0, most: 0, uploaded: 0 };
    const { calls } = serve({
      list: () => {
        state.open += 1;
        state.most = Math.max(state.most, state.open);
        // Answered with what the server holds when it is asked, 0.4 s later.
        const body = { sessions: [phoneSession({ uploadedCount: state.uploaded })] };
        return new Promise<Response>((resolve) =>
          setTimeout(() => {
            state.open -= 1;
            resolve(json(body));
          }, 400),
        );
      },
    });
    await mount();
    await tick(1_000);
    const before = listCalls(calls).length;
    for (let i = 1; i <= 100; i++) {
      state.uploaded = i;
      act(() => dispatchServerEvent('sync:done', {}));
      await tick(30);
    }
    const byLastEvent = listCalls(calls).length;
    await tick(2_000);
    expect(listCalls(calls).length - before).toBeLessThanOrEqual(10);
    expect(state.most).toBe(1);
    expect(listCalls(calls).length).toBeGreaterThan(byLastEvent);
    expect(rows()[0]!.textContent).toContain('100');
  });

  it('debug:reset with a detail open closes it, empties the list, shows the notice and reloads', async () => {
    let answer: () => Response | Promise<Response> = () => json({ sessions: [phoneSession()] });
    const { calls } = serve({ list: () => answer() });
    await mount();
    await openFirst();
    answer = () => new Promise<Response>(() => {});
    await act(async () => {
      dispatchServerEvent('debug:reset', null);
      await flush(30);
    });
    expect(screen.queryByTestId('sync-history-detail-panel')).toBeNull();
    expect(rows()).toHaveLength(0);
    expect(screen.getByTestId('sync-history-reset-notice')).toBeTruthy();
    expect(listCalls(calls)).toHaveLength(2);
  });

  it('leaving the page cancels the notice timer', async () => {
    serve({ detail: () => json({}, 404) });
    const view = await mount();
    await openFirst();
    expect(screen.getByTestId('sync-history-reset-notice')).toBeTruthy();
    view.unmount();
    // Nothing is left: the notice timer and the list read end with the page.
    expect(vi.getTimerCount()).toBe(0);
  });
});
