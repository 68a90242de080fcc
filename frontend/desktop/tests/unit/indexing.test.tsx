import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { dispatchServerEvent } from '../../src/api/events';
import { toIngestionStatus } from '../../src/api/records';
import { IndexingTab } from '../../src/features/indexing/IndexingTab';
import {
  CAPABILITIES_COLLAPSED_KEY,
  INGESTION_KEY,
  TOTAL_FILES_KEY,
  capabilitiesFor,
  captionCompleteMessage,
  fileNameOf,
  parseCollapsed,
  parseStoredCount,
  parseStoredStatus,
  progressOf,
  resetKeptValuesForTests,
  toAdvancedRead,
  toErrorEntries,
  toLibraryCount,
} from '../../src/features/indexing/model';
import { AppWideNotices } from '../../src/layout/AppWideNotices';
import { useAppWideTeller } from '../../src/layout/appWideTeller';
import { SHARED_WORK, useSharedAction } from '../../src/api/sharedAction';
import i18n from '../../src/i18n';
import { nativeConfirm, nativeErrorMessage, showHostMessage } from '../../src/shell/nativeDialog';
import { frameNotices, freshServerClient, json, restoreTestEnv, routeServer, settle as settleRounds, tick, type Handler, type RecordedFetch } from './helpers';

vi.mock('../../src/shell/nativeDialog', () => ({ nativeConfirm: vi.fn(), nativeErrorMessage: vi.fn(), showHostMessage: vi.fn() }));

const pathOf = (c: RecordedFetch) => {
  const u = new URL(c.url);
  return u.pathname + u.search;
};
const settle = () => settleRounds(60);
const emit = (event: string, data?: unknown) => act(() => dispatchServerEvent(event, data));
const text = (id: string) => screen.getByTestId(id).textContent;
const status = (over: Record<string, unknown> = {}) => ({ ...toIngestionStatus({}), done: 40, ...over });
const tierAnswer = (tier: string, t2 = true) => ({ tier, t2: { available: t2 }, t3: {} });


/** A server whose answers the test may change; unknown paths answer 404. */
function server(over: Record<string, Handler> = {}) {
  const routes: Record<string, Handler> = {
    'GET /api/ingestion/status': () => json(status()),
    'GET /api/ingestion/queue?status=error&limit=10': () => json([]),
    'GET /api/sync/uploaded-count': () => json({ count: 52 }),
    'GET /api/faces/profiles?exists=1': () => json({ hasProfiles: false }),
    'GET /api/advanced-model': () => json({ settings: { enabled: true }, loaded: true }),
    'GET /api/advanced-model/captioning': () => json({ running: false, paused: false, done: 0, total: 0 }),
    'GET /api/tier': () => json(tierAnswer('advanced')),
    ...over,
  };
  return routeServer(routes, { fallback: () => new Response('', { status: 404 }), pathOf });
}

function renderTab(onOpenModels = vi.fn()) {
  render(
    <MemoryRouter>
      <IndexingTab onOpenModels={onOpenModels} />
    </MemoryRouter>,
  );
  return onOpenModels;
}

beforeEach(() => {
  localStorage.clear();
  resetKeptValuesForTests();
  freshServerClient();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.mocked(nativeConfirm).mockReset();
  vi.mocked(nativeErrorMessage).mockReset();
  vi.mocked(showHostMessage).mockReset();
});

afterEach(restoreTestEnv);

describe('indexing model', () => {
  it.each([
    [{}, { total: 0, percent: 0, working: false, paused: false }],
    [{ done: 1, queued: 2 }, { total: 3, percent: 33, working: true, paused: false }],
    [{ done: 9, errors: 1 }, { total: 10, percent: 90, working: false, paused: false }],
    [{ thumbnailed: 1, done: 999 }, { total: 1000, percent: 99, working: true, paused: false }],
    [{ processing: 1, indexing_paused: true }, { total: 1, percent: 0, working: true, paused: true }],
    // Thumbnailing files are not yet in the indexing queue.
    [{ thumbnailing: 5, done: 5 }, { total: 5, percent: 100, working: false, paused: false }],
  ])('progress of %j', (s, expected) => {
    expect(progressOf(toIngestionStatus(s))).toEqual(expected);
  });

  it.each([
    ['not a list', { items: [] }, []],
    ['null', null, []],
    ['entries without a text path', [{ path: 3 }, 'x', null, [], { error_msg: 'e' }], []],
    ['a non-text message', [{ path: '/a.jpg', error_msg: { html: '<b>' } }], [{ path: '/a.jpg' }]],
    ['a good entry', [{ path: '/a.jpg', error_msg: 'bad', extra: 1 }], [{ path: '/a.jpg', error_msg: 'bad' }]],
  ])('error list: %s', (_n, raw, expected) => {
    expect(toErrorEntries(raw)).toEqual(expected);
  });

  it('keeps at most ten failed files', () => {
    expect(toErrorEntries(Array.from({ length: 25 }, (_, i) => ({ path: `/p/${i}.jpg` })))).toHaveLength(10);
  });

  it.each([
    ['/library/2024/IMG_1.jpg', 'IMG_1.jpg'],
    ['C:\\Users\\me\\IMG_2.jpg', 'C:\\Users\\me\\IMG_2.jpg'],
    ['IMG_3.jpg', 'IMG_3.jpg'],
    ['/trailing/', ''],
  ])('file name of %s', (path, name) => {
    expect(fileNameOf(path)).toBe(name);
  });

  it.each([
    [{ count: 7 }, 7],
    [{ count: 0 }, 0],
  ])('library count %j', (raw, n) => {
    expect(toLibraryCount(raw)).toBe(n);
  });

  it.each([[{ count: '7' }], [{ count: -1 }], [{ count: Infinity }], [null], [[7]], [{}]])('a hostile library count %j is refused', (raw) => {
    expect(() => toLibraryCount(raw)).toThrow();
  });

  it.each([
    [null, null],
    ['{not json', null],
    ['[1,2]', null],
    ['"text"', null],
    ['{"done":"12","queued":3}', { ...toIngestionStatus({}), queued: 3 }],
  ])('stored status %s', (stored, expected) => {
    expect(parseStoredStatus(stored)).toEqual(expected);
  });

  it.each([
    [null, null],
    ['12', 12],
    ['-3', null],
    ['"12"', null],
    ['nope', null],
  ])('stored count %s', (stored, expected) => {
    expect(parseStoredCount(stored)).toBe(expected);
  });

  it.each([
    [null, null],
    ['true', true],
    ['false', false],
    ['TRUE', false],
    ['1', false],
  ])('stored collapse %s', (stored, expected) => {
    expect(parseCollapsed(stored)).toBe(expected);
  });

  it.each([
    [{ total: 0, done: 0 }, { key: 'settings:captioning.complete.upToDate' }],
    [{}, { key: 'settings:captioning.complete.upToDate' }],
    [{ total: 5, done: 5, captioned: 3 }, { key: 'settings:captioning.complete.failedRetry', values: { failed: 2, count: 2 } }],
    [{ total: 5, done: 5 }, { key: 'settings:captioning.complete.message', values: { done: 5, captioned: 5 } }],
    [{ total: 5, done: 4, captioned: 4 }, { key: 'settings:captioning.complete.message', values: { done: 4, captioned: 4 } }],
    [{ total: 5, done: 'x', captioned: 'y' }, { key: 'settings:captioning.complete.message', values: { done: 0, captioned: 0 } }],
  ])('caption completion %j', (raw, expected) => {
    expect(captionCompleteMessage(raw)).toEqual(expected);
  });

  it.each([
    ['basic', ['basic-indexing']],
    ['standard', ['basic-indexing', 'photo-search', 'people-recognition']],
    ['advanced', ['basic-indexing', 'photo-search', 'people-recognition', 'ai-captions', 'ai-chat']],
  ] as const)('capabilities at tier %s', (tier, active) => {
    const caps = capabilitiesFor(tier);
    expect(caps.map((c) => c.key)).toHaveLength(5);
    expect(caps.filter((c) => c.active).map((c) => c.key)).toEqual(active);
  });

  it.each([
    [{ settings: { enabled: true }, loaded: true }, { enabled: true, loaded: true }],
    [{ settings: { enabled: 'yes' }, loaded: 1 }, { enabled: false, loaded: false }],
    [{ settings: null }, { enabled: false, loaded: false }],
    ['x', { enabled: false, loaded: false }],
  ])('advanced-model answer %j', (raw, expected) => {
    expect(toAdvancedRead(raw)).toEqual(expected);
  });
});

describe('IndexingTab', () => {
  it('first visit: grey placeholders, then the failure with Try again when the status and count fail, never zeros', async () => {
    let answer!: (r: Response) => void;
    const s = server({ 'GET /api/ingestion/status': () => new Promise((r) => (answer = r)), 'GET /api/sync/uploaded-count': () => json({ error: 'database is locked' }, 500) });
    renderTab();
    await settle();
    expect(screen.getByTestId('indexing-placeholders')).toBeTruthy();
    expect(screen.queryByTestId('card-library')).toBeNull();
    answer(new Response('down', { status: 503 }));
    await settle();
    expect(screen.getByTestId('indexing-placeholders')).toBeTruthy();
    expect(screen.queryByTestId('card-library')).toBeNull();
    expect(screen.queryByTestId('card-errors')).toBeNull();
    expect(text('indexing-read-failed')).toContain('Could not load: down');
    expect(s.count('GET /api/ingestion/status')).toBe(1);

    s.set('GET /api/ingestion/status', () => json(status({ done: 7 })));
    await act(async () => fireEvent.click(within(screen.getByTestId('indexing-read-failed')).getByRole('button', { name: 'Try again' })));
    await settle();
    expect(text('card-indexed-ai')).toContain('7');
    expect(text('card-library')).toMatch(/^—/);
    expect(text('indexing-read-failed')).toContain('database is locked');

    s.set('GET /api/sync/uploaded-count', () => json({ count: 9 }));
    await act(async () => fireEvent.click(within(screen.getByTestId('indexing-read-failed')).getByRole('button', { name: 'Try again' })));
    await settle();
    expect(text('card-library')).toContain('9');
    expect(screen.queryByTestId('indexing-read-failed')).toBeNull();
  });

  it('shows the counts of the last visit until the server answers, and keeps new ones', async () => {
    localStorage.setItem(INGESTION_KEY, JSON.stringify(status({ done: 17, errors: 2 })));
    localStorage.setItem(TOTAL_FILES_KEY, '21');
    resetKeptValuesForTests();
    server({ 'GET /api/ingestion/status': () => new Promise(() => {}), 'GET /api/sync/uploaded-count': () => new Promise(() => {}) });
    renderTab();
    await settle();
    expect(text('card-library')).toContain('21');
    expect(text('card-indexed-ai')).toContain('17');
    expect(text('card-errors')).toContain('2');
    cleanup();

    server();
    renderTab();
    await settle();
    expect(text('card-library')).toContain('52');
    expect(JSON.parse(localStorage.getItem(INGESTION_KEY)!).done).toBe(40);
    expect(localStorage.getItem(TOTAL_FILES_KEY)).toBe('52');
  });

  it('polls every 10 s, every 3 s while working, and stops on unmount', async () => {
    vi.useFakeTimers();
    let current = status();
    const s = server({ 'GET /api/ingestion/status': () => json(current) });
    renderTab();
    await settle();
    expect(s.count('GET /api/ingestion/status')).toBe(1);
    await tick(10_000);
    expect(s.count('GET /api/ingestion/status')).toBe(2);
    current = status({ queued: 4 });
    await tick(10_000);
    expect(s.count('GET /api/ingestion/status')).toBe(3);
    await tick(3_000);
    expect(s.count('GET /api/ingestion/status')).toBe(4);
    expect(text('indexing-tab')).toContain('Indexing 40 / 44');
    expect(text('indexing-progress')).toContain('90% complete');
    current = status();
    await tick(3_000);
    // Idle again at 26 s: back to every 10 s, so nothing more until 36 s.
    const afterIdle = s.count('GET /api/ingestion/status');
    await tick(9_500);
    expect(s.count('GET /api/ingestion/status')).toBe(afterIdle);
    await tick(500);
    expect(s.count('GET /api/ingestion/status')).toBe(afterIdle + 1);
    cleanup();
    await tick(30_000);
    expect(s.count('GET /api/ingestion/status')).toBe(afterIdle + 1);
  });

  it('a burst of progress and error events refreshes once, 500 ms after the last', async () => {
    vi.useFakeTimers();
    const s = server();
    renderTab();
    await settle();
    const before = s.count('GET /api/ingestion/status');
    emit('ingestion:progress', { done: 1 });
    await tick(400);
    emit('ingestion:error', {});
    await tick(400);
    emit('ingestion:progress', { done: 2 });
    await tick(499);
    expect(s.count('GET /api/ingestion/status')).toBe(before);
    await tick(1);
    expect(s.count('GET /api/ingestion/status')).toBe(before + 1);
    // Each progress also rereads the advanced model.
    expect(s.count('GET /api/advanced-model')).toBe(3);
  });

  it('an event during a slow status read: never two reads at once, and the newer answer stands', async () => {
    const answers: ((r: Response) => void)[] = [];
    server({ 'GET /api/ingestion/status': () => new Promise((r) => answers.push(r)) });
    renderTab();
    await settle();
    emit('ingestion:complete', {});
    await settle();
    expect(answers).toHaveLength(1);
    answers[0](json(status({ done: 1 })));
    await settle();
    expect(answers).toHaveLength(2);
    answers[1](json(status({ done: 99 })));
    await settle();
    expect(text('card-indexed-ai')).toContain('99');
  });

  it.each([
    [1, 'Retry', '1 error re-queued'],
    [12, 'Retry All', '12 errors re-queued'],
  ])('%i failed file(s): the list, its button and the retry', async (n, label, said) => {
    const failed = Array.from({ length: n }, (_, i) => ({ path: `/lib/sub/IMG_${i}.jpg`, ...(i === 0 ? {} : { error_msg: 'decode failed' }) }));
    const s = server({
      'GET /api/ingestion/queue?status=error&limit=10': () => json(failed),
      'POST /api/ingestion/retry-failed': () => json({ ok: true, queued: n }),
    });
    renderTab();
    await settle();
    const entries = screen.getAllByTestId('indexing-error-entry');
    expect(entries).toHaveLength(Math.min(n, 10));
    expect(entries[0].textContent).toBe('IMG_0.jpgUnknown error');
    expect(text('action-retry-failed')).toBe(label);
    s.routes['GET /api/ingestion/queue?status=error&limit=10'] = () => json([]);
    fireEvent.click(screen.getByTestId('action-retry-failed'));
    await settle();
    expect(text('indexing-message')).toBe(said);
    expect(screen.queryByTestId('indexing-errors')).toBeNull();
  });

  it.each([
    ['standard', { enriched: 0 }, 'card-captioned-disabled', 'Set up →'],
    ['basic', { enriched: 6 }, 'card-captioned-paused', 'paused · Set up →'],
  ])('tier %s with captions %j shows %s, whose link opens the models tab', async (tier, over, testId, link) => {
    server({ 'GET /api/tier': () => json(tierAnswer(tier)), 'GET /api/ingestion/status': () => json(status(over)) });
    const open = renderTab();
    await settle();
    const cardEl = screen.getByTestId(testId);
    expect(screen.queryByTestId('card-captioned')).toBeNull();
    fireEvent.click(within(cardEl).getByText(link));
    expect(open).toHaveBeenCalledTimes(1);
    expect(cardEl.textContent).toContain(tier === 'basic' ? '6' : '0');
    expect(screen.getByTestId(tier === 'basic' ? 'card-indexed-basic' : 'card-indexed-ai')).toBeTruthy();
    expect(text('card-errors')).toContain(tier === 'basic' ? 'Indexing errors' : 'Indexing & AI errors');
  });

  it('a failed tier request shows no tier: no badge, no tier cards, no capability list; a later answer shows it', async () => {
    const s = server({ 'GET /api/tier': () => new Response('busy', { status: 503 }) });
    renderTab();
    await settle();
    expect(text('card-library')).toContain('52');
    expect(screen.queryByText(/^Basic/)).toBeNull();
    expect(screen.queryByTestId('card-indexed-basic')).toBeNull();
    expect(screen.queryByTestId('card-indexed-ai')).toBeNull();
    expect(screen.queryByTestId('card-captioned-paused')).toBeNull();
    expect(screen.queryByTestId('indexing-capabilities-card')).toBeNull();
    expect(text('card-errors')).toContain('Indexing errors');
    s.routes['GET /api/tier'] = () => json(tierAnswer('advanced'));
    await emit('tier:changed', null);
    await settle();
    expect(screen.getByTestId('card-indexed-ai')).toBeTruthy();
    expect(screen.getByTestId('indexing-capabilities-card')).toBeTruthy();
  });

  it('a refused failed-files list is said under the errors with Try again, never as no list; the answer then shows it with Retry All', async () => {
    const s = server({
      'GET /api/ingestion/status': () => json(status({ errors: 2 })),
      'GET /api/ingestion/queue?status=error&limit=10': () => json({ error: 'queue locked' }, 503),
    });
    renderTab();
    await settle();
    expect(text('card-errors')).toContain('2');
    expect(text('indexing-errors')).toContain('Indexing Errors');
    expect(text('indexing-errors-failed')).toContain('Could not load: queue locked');
    expect(screen.queryByTestId('action-retry-failed')).toBeNull();

    s.set('GET /api/ingestion/queue?status=error&limit=10', () => json([{ path: '/a/b.jpg', error_msg: 'bad' }, { path: '/a/c.jpg' }]));
    await act(async () => fireEvent.click(within(screen.getByTestId('indexing-errors-failed')).getByRole('button', { name: 'Try again' })));
    await settle();
    expect(screen.queryByTestId('indexing-errors-failed')).toBeNull();
    expect(screen.getAllByTestId('indexing-error-entry')).toHaveLength(2);
    expect(text('action-retry-failed')).toBe('Retry All');
  });

  // The tip Re-index shows on hover (over its disabled button too).
  const reindexTip = () => {
    const capture = within(screen.getByTestId('action-reindex').parentElement!).getByTestId('hovertip-disabled-capture');
    fireEvent.pointerEnter(capture);
    const tip = screen.getByRole('tooltip').textContent;
    fireEvent.pointerLeave(capture.parentElement!);
    return tip;
  };
  it('a tier read still out or refused never says the models are missing: Re-index waits, the failure is said with Try again', async () => {
    let answer!: (r: Response) => void;
    const s = server({ 'GET /api/tier': () => new Promise((r) => (answer = r)) });
    renderTab();
    await settle();
    expect((screen.getByTestId('action-reindex') as HTMLButtonElement).disabled).toBe(true);
    expect(reindexTip()).toBe('Checking whether the AI models are installed…');
    expect(screen.queryByTestId('indexing-tier-failed')).toBeNull();

    answer(json({ error: 'tier store busy' }, 503));
    await settle();
    expect((screen.getByTestId('action-reindex') as HTMLButtonElement).disabled).toBe(true);
    expect(reindexTip()).not.toContain('Download all AI models');
    expect(text('indexing-tier-failed')).toContain('Could not check whether the AI models are installed: tier store busy');

    s.set('GET /api/tier', () => json(tierAnswer('standard')));
    await act(async () => fireEvent.click(within(screen.getByTestId('indexing-tier-failed')).getByRole('button', { name: 'Try again' })));
    await settle();
    expect(screen.queryByTestId('indexing-tier-failed')).toBeNull();
    expect((screen.getByTestId('action-reindex') as HTMLButtonElement).disabled).toBe(false);
  });

  it.each<[string, Handler, boolean]>([
    ['named people', () => json({ hasProfiles: true }), true],
    ['no people', () => json({ hasProfiles: false }), false],
    ['a refused people check', () => new Response('busy', { status: 503 }), true],
  ])('the re-index question with %s: the people warning follows what is known', async (_what, profiles, warned) => {
    server({ 'GET /api/tier': () => json(tierAnswer('standard')), 'GET /api/faces/profiles?exists=1': profiles });
    renderTab();
    await settle();
    fireEvent.click(screen.getByTestId('action-reindex'));
    await settle();
    expect(screen.getByTestId('confirm-reindex')).toBeTruthy();
    expect(screen.queryByTestId('reindex-people-warning') !== null).toBe(warned);
  });

  it('re-index: disabled without the models; asks, warns about people, and a run that queues nothing says nothing', async () => {
    const s = server({ 'GET /api/tier': () => json(tierAnswer('standard', false)), 'POST /api/ingestion/reindex-all': () => json({ queued: 0 }) });
    renderTab();
    await settle();
    expect((screen.getByTestId('action-reindex') as HTMLButtonElement).disabled).toBe(true);
    cleanup();

    s.routes['GET /api/tier'] = () => json(tierAnswer('standard'));
    s.routes['GET /api/faces/profiles?exists=1'] = () => json({ hasProfiles: true });
    renderTab();
    await settle();
    fireEvent.click(screen.getByTestId('action-reindex'));
    await settle();
    expect(text('confirm-reindex')).toContain('Re-process all files');
    expect(document.activeElement?.textContent).toBe('Cancel');
    expect(screen.getByTestId('reindex-people-warning')).toBeTruthy();
    // The same button closes it again.
    fireEvent.click(screen.getByTestId('action-reindex'));
    expect(screen.queryByTestId('confirm-reindex')).toBeNull();
    fireEvent.click(screen.getByTestId('action-reindex'));
    await settle();
    fireEvent.click(screen.getByTestId('confirm-ok'));
    await settle();
    expect(s.count('POST /api/ingestion/reindex-all')).toBe(1);
    expect(screen.queryByTestId('indexing-message')).toBeNull();
    expect(screen.queryByTestId('confirm-reindex')).toBeNull();
  });

  it('re-index: the queued notice goes when indexing completes; a failure shows the server text', async () => {
    const s = server({ 'POST /api/ingestion/reindex-all': () => json({ queued: 52 }) });
    renderTab();
    await settle();
    fireEvent.click(screen.getByTestId('action-reindex'));
    fireEvent.click(screen.getByTestId('confirm-ok'));
    await settle();
    expect(text('indexing-message')).toBe('52 files queued for re-indexing');
    emit('ingestion:complete', {});
    await settle();
    expect(screen.queryByTestId('indexing-message')).toBeNull();

    s.routes['POST /api/ingestion/reindex-all'] = () => new Response('Indexing is busy', { status: 409 });
    fireEvent.click(screen.getByTestId('action-reindex'));
    fireEvent.click(screen.getByTestId('confirm-ok'));
    await settle();
    expect(text('indexing-message')).toBe('Re-indexing the library failed: Indexing is busy');
    expect(text('action-reindex')).toBe('Re-index Library');
  });

  it('rebuild thumbnails: Cancel sends nothing, OK rebuilds, and a box that cannot show says so', async () => {
    const s = server({ 'POST /api/ingestion/regen-thumbs?force=1': () => json({ regenerated: 12 }) });
    renderTab();
    await settle();
    vi.mocked(nativeConfirm).mockResolvedValueOnce(false);
    fireEvent.click(screen.getByTestId('action-rebuild-thumbs'));
    await settle();
    expect(vi.mocked(nativeConfirm).mock.calls[0][0]).toMatch(/^Rebuild every photo thumbnail from the original file on disk\?/);
    expect(s.count('POST /api/ingestion/regen-thumbs?force=1')).toBe(0);

    vi.mocked(nativeConfirm).mockRejectedValueOnce(new Error('no dialog'));
    fireEvent.click(screen.getByTestId('action-rebuild-thumbs'));
    await settle();
    expect(nativeErrorMessage).toHaveBeenCalledTimes(1);
    expect(s.count('POST /api/ingestion/regen-thumbs?force=1')).toBe(0);

    vi.mocked(nativeConfirm).mockResolvedValueOnce(true);
    fireEvent.click(screen.getByTestId('action-rebuild-thumbs'));
    await settle();
    expect(s.count('POST /api/ingestion/regen-thumbs?force=1')).toBe(1);
    expect(text('indexing-message')).toBe('Rebuilt 12 thumbnails from originals. Reload Library if the grid still looks cached.');
  });

  it('rebuild thumbnails: a rebuild of several minutes is waited for, and a second click meanwhile starts nothing', async () => {
    vi.useFakeTimers();
    let finish!: (r: Response) => void;
    const s = server({ 'POST /api/ingestion/regen-thumbs?force=1': (req) => new Promise((resolve, reject) => {
      finish = resolve;
      req.signal?.addEventListener('abort', () => reject(new DOMException('The operation was aborted.', 'AbortError')));
    }) });
    renderTab();
    await settle();
    vi.mocked(nativeConfirm).mockResolvedValue(true);
    fireEvent.click(screen.getByTestId('action-rebuild-thumbs'));
    await settle();
    expect(s.count('POST /api/ingestion/regen-thumbs?force=1')).toBe(1);
    await tick(5 * 60_000);
    expect(screen.queryByTestId('indexing-message')).toBeNull();
    expect((screen.getByTestId('action-rebuild-thumbs') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByTestId('action-rebuild-thumbs'));
    await settle();
    expect(s.count('POST /api/ingestion/regen-thumbs?force=1')).toBe(1);
    expect(nativeConfirm).toHaveBeenCalledTimes(1);

    finish(json({ regenerated: 3000 }));
    await settle();
    expect(text('indexing-message')).toContain('Rebuilt 3000 thumbnails');
    expect((screen.getByTestId('action-rebuild-thumbs') as HTMLButtonElement).disabled).toBe(false);
  });

  it('captions: without the loaded model, a link to the models tab; a disabled model shows the notice', async () => {
    const s = server({ 'GET /api/advanced-model': () => json({ settings: { enabled: true }, loaded: false }) });
    const open = renderTab();
    await settle();
    expect(screen.queryByTestId('action-captions')).toBeNull();
    fireEvent.click(screen.getByText('Load it in Settings → AI Models'));
    expect(open).toHaveBeenCalled();
    emit('model:loaded');
    expect(screen.getByTestId('action-captions').id).toBe('generate-captions');
    cleanup();

    s.routes['GET /api/advanced-model'] = () => json({ settings: { enabled: false }, loaded: false });
    renderTab();
    await settle();
    expect(screen.queryByTestId('indexing-actions-captions')).toBeNull();
    expect(screen.getByTestId('advanced-model-disabled').querySelector('strong')).not.toBeNull();
  });

  it('captions: generate asks first, starts, and polls the job every 2 s until it completes', async () => {
    vi.useFakeTimers();
    let job = { running: false, paused: false };
    const s = server({
      'GET /api/advanced-model/captioning': () => json(job),
      'POST /api/advanced-model/captioning/start': () => json({ ok: true }),
    });
    renderTab();
    await settle();
    fireEvent.click(screen.getByTestId('action-captions'));
    expect(text('confirm-enrich')).toContain('Generate AI captions for all photos missing them?');
    job = { running: true, paused: false };
    fireEvent.click(screen.getByTestId('confirm-ok'));
    await settle();
    expect(s.count('POST /api/advanced-model/captioning/start')).toBe(1);
    expect(text('indexing-message')).toBe('Caption generation started — generating AI captions in background');
    expect(text('action-captions')).toBe('Generating Captions…');
    const reads = s.count('GET /api/advanced-model/captioning');
    await tick(2_000);
    expect(s.count('GET /api/advanced-model/captioning')).toBeGreaterThan(reads);
    emit('caption:complete', { done: 5, total: 5, captioned: 3 });
    job = { running: false, paused: false };
    await settle();
    expect(text('indexing-message')).toBe('2 photos could not be captioned — click Generate Captions to retry.');
    const stopped = s.count('GET /api/advanced-model/captioning');
    await tick(6_000);
    expect(s.count('GET /api/advanced-model/captioning')).toBe(stopped);
  });

  it.each([
    ['its text', () => new Response('AI model not loaded.', { status: 409 }), 'AI model not loaded.'],
    ['its status without a text', () => new Response('', { status: 503 }), 'HTTP 503'],
    ['its JSON error as a person reads it', () => json({ error: 'Captioning is already running' }, 409), 'Captioning is already running'],
  ])('captions: a refused start shows %s and does not count as started', async (_n, answer, shown) => {
    server({ 'POST /api/advanced-model/captioning/start': answer });
    renderTab();
    await settle();
    fireEvent.click(screen.getByTestId('action-captions'));
    fireEvent.click(screen.getByTestId('confirm-ok'));
    await settle();
    expect(text('indexing-message')).toBe(`Generating captions failed: ${shown}`);
    expect(text('action-captions')).toBe('Generate Captions');
    expect(screen.getByTestId('confirm-enrich')).toBeTruthy();
  });

  it('captions: resetting while the job is paused stops it first', async () => {
    const s = server({
      'GET /api/advanced-model/captioning': () => json({ running: true, paused: true }),
      'POST /api/advanced-model/captioning/stop': () => new Response('', { status: 500 }),
      'POST /api/ingestion/reset-captioning': () => json({ captionsCleared: 8, tagsCleared: 30 }),
    });
    renderTab();
    await settle();
    fireEvent.click(screen.getByTestId('action-reset-captions'));
    fireEvent.click(screen.getByTestId('confirm-ok'));
    await settle();
    const posts = s.calls.filter((c) => c.method === 'POST').map(pathOf);
    expect(posts).toEqual(['/api/advanced-model/captioning/stop', '/api/ingestion/reset-captioning']);
    expect(text('indexing-message')).toBe('Captions cleared: 8. Tags cleared: 30. Click Generate Captions to create them again.');
    expect(screen.queryByTestId('confirm-reset')).toBeNull();
  });

  it('captions: a running job that is not paused cannot be reset; opening one confirmation closes another', async () => {
    server({ 'GET /api/advanced-model/captioning': () => json({ running: false, paused: false }) });
    renderTab();
    await settle();
    fireEvent.click(screen.getByTestId('action-captions'));
    fireEvent.click(screen.getByTestId('action-reset-captions'));
    expect(screen.queryByTestId('confirm-enrich')).toBeNull();
    expect(screen.getByTestId('confirm-reset')).toBeTruthy();
    emit('caption:progress', { status: 'running' });
    expect((screen.getByTestId('action-reset-captions') as HTMLButtonElement).disabled).toBe(true);
    emit('caption:progress', { status: 'paused' });
    expect((screen.getByTestId('action-reset-captions') as HTMLButtonElement).disabled).toBe(false);
  });

  it('capabilities card: collapsed while captions run, a stored pick wins, and a job change forgets it', async () => {
    let job = { running: true, paused: false };
    server({ 'GET /api/advanced-model/captioning': () => json(job), 'GET /api/tier': () => json(tierAnswer('standard')) });
    const open = renderTab();
    await settle();
    const cardEl = screen.getByTestId('indexing-capabilities-card');
    expect(cardEl.dataset.collapsed).toBe('true');
    const dots = screen.getByTestId('capabilities-dot-summary').querySelectorAll('[data-capability-dot]');
    expect([...dots].map((d) => (d as HTMLElement).dataset.active)).toEqual(['true', 'true', 'true', 'false', 'false']);

    fireEvent.click(screen.getByTestId('indexing-capabilities-toggle'));
    expect(cardEl.dataset.collapsed).toBe('false');
    expect(localStorage.getItem(CAPABILITIES_COLLAPSED_KEY)).toBe('false');
    const captions = cardEl.querySelector('[data-capability="ai-captions"]')!;
    fireEvent.click(captions.querySelector('[data-cta="set-up"]')!);
    expect(open).toHaveBeenCalled();
    expect(cardEl.querySelectorAll('[data-testid="capability-desc"]')).toHaveLength(3);

    job = { running: false, paused: false };
    emit('caption:complete', { total: 0 });
    await settle();
    expect(localStorage.getItem(CAPABILITIES_COLLAPSED_KEY)).toBeNull();
    expect(cardEl.dataset.collapsed).toBe('false');
  });

  it('capabilities card: a stored "true" keeps it collapsed when no job runs', async () => {
    localStorage.setItem(CAPABILITIES_COLLAPSED_KEY, 'true');
    server();
    renderTab();
    await settle();
    const cardEl = screen.getByTestId('indexing-capabilities-card');
    expect(cardEl.dataset.collapsed).toBe('true');
    // The list stays in the document, hidden.
    expect(cardEl.querySelector('ul')?.className).toContain('hidden');
  });

  it('stale files and paused indexing', async () => {
    server({ 'GET /api/ingestion/status': () => json(status({ stale_count: 3, queued: 2, indexing_paused: true })) });
    renderTab();
    await settle();
    expect(text('indexing-tab')).toContain('Full indexing paused — thumbnails have priority, will resume automatically');
    expect(screen.queryByTestId('indexing-progress')).toBeNull();
    expect(screen.queryByTestId('stale-pipeline')).toBeNull();
    expect(screen.getByTestId('card-queued').firstElementChild?.className).toContain('text-status-grey');
    cleanup();
    server({ 'GET /api/ingestion/status': () => json(status({ stale_count: 3 })) });
    renderTab();
    await settle();
    expect(text('stale-pipeline')).toContain('3 files indexed with an older pipeline version');
  });
});

/** A page that offers the same jobs but shows none of their results (as Activity's buttons). */
function OffersJobs() {
  const rebuild = useSharedAction(SHARED_WORK.rebuildThumbnails, '[test]');
  const retry = useSharedAction(SHARED_WORK.retryFailed, '[test]');
  return <p data-testid="elsewhere">{rebuild.busy || retry.busy ? 'busy' : 'idle'}</p>;
}

/** The frame stays while the user goes to another tab (or a page that offers the jobs) and back. */
function Frame({ tab, elsewhere = false }: { tab: boolean; elsewhere?: boolean }) {
  useAppWideTeller();
  return (
    <MemoryRouter>
      {tab && <IndexingTab onOpenModels={() => {}} />}
      {elsewhere && <OffersJobs />}
      <AppWideNotices />
    </MemoryRouter>
  );
}

const button = (id: string) => screen.getByTestId(id) as HTMLButtonElement;

describe('a library-wide job started on the tab outlives it', () => {
  const failedFiles = [{ path: '/lib/a.jpg' }, { path: '/lib/b.jpg' }];
  const jobs = [
    {
      job: 're-index',
      route: 'POST /api/ingestion/reindex-all',
      answer: { queued: 52 },
      control: 'action-reindex',
      busy: () => {
        expect(button('action-reindex').disabled).toBe(true);
        expect(text('indexing-tab')).toContain('Queuing…');
      },
      said: '52 files queued for re-indexing',
      title: 'Re-indexing the library',
    },
    {
      job: 'thumbnail rebuild',
      route: 'POST /api/ingestion/regen-thumbs?force=1',
      answer: { regenerated: 12 },
      control: 'action-rebuild-thumbs',
      busy: () => {
        expect(button('action-rebuild-thumbs').disabled).toBe(true);
        expect(text('action-rebuild-thumbs')).toBe('Rebuilding…');
      },
      said: 'Rebuilt 12 thumbnails from originals. Reload Library if the grid still looks cached.',
      title: 'Rebuilding all thumbnails',
    },
    {
      job: 'retry of failed files',
      route: 'POST /api/ingestion/retry-failed',
      answer: { queued: 2 },
      control: 'action-retry-failed',
      busy: () => expect(button('action-retry-failed').disabled).toBe(true),
      said: '2 errors re-queued',
      title: 'Retrying the failed files',
    },
    {
      job: 'caption reset',
      route: 'POST /api/ingestion/reset-captioning',
      answer: { captionsCleared: 8, tagsCleared: 30 },
      control: 'action-reset-captions',
      busy: () => {
        expect(button('action-reset-captions').disabled).toBe(true);
        expect(button('action-captions').disabled).toBe(true);
      },
      said: 'Captions cleared: 8. Tags cleared: 30. Click Generate Captions to create them again.',
      title: 'Resetting the captions',
    },
  ];

  /** Presses the job's button and, when it asks, confirms. */
  const start = (control: string) => {
    fireEvent.click(button(control));
    const ok = screen.queryByTestId('confirm-ok');
    if (ok) fireEvent.click(ok);
  };

  /** The tab with the job's request held open until the test answers it. */
  async function startThenLeave(route: string, control: string) {
    const answers: ((r: Response) => void)[] = [];
    const s = server({
      'GET /api/ingestion/queue?status=error&limit=10': () => json(failedFiles),
      [route]: () => new Promise<Response>((resolve) => answers.push(resolve)),
    });
    vi.mocked(nativeConfirm).mockResolvedValue(true);
    const frame = render(<Frame tab />);
    await settle();
    start(control);
    await settle();
    expect(s.count(route)).toBe(1);
    frame.rerender(<Frame tab={false} />);
    await settle();
    return { s, frame, answers };
  }

  it.each(jobs)('$job: back on the tab while it runs, it shows as running, refuses a second start and shows its result there', async ({ route, answer, control, busy, said }) => {
    const { s, frame, answers } = await startThenLeave(route, control);
    frame.rerender(<Frame tab />);
    await settle();
    busy();
    start(control);
    await settle();
    expect(s.count(route)).toBe(1);

    answers[0](json(answer));
    await settle();
    expect(text('indexing-message')).toBe(said);
    expect(frameNotices()).toEqual([]);
    expect(showHostMessage).not.toHaveBeenCalled();
  });

  it.each(jobs)('$job: ending while the user is elsewhere, its result is said there and shown when the tab comes back', async ({ route, answer, control, said, title }) => {
    const { s, frame, answers } = await startThenLeave(route, control);
    const readsBefore = s.count('GET /api/ingestion/status');
    answers[0](json(answer));
    await settle();
    expect(frameNotices()).toEqual([{ title, text: said, failed: false }]);
    expect(showHostMessage).not.toHaveBeenCalled();

    frame.rerender(<Frame tab />);
    await settle();
    expect(text('indexing-message')).toBe(said);
    expect(s.count('GET /api/ingestion/status')).toBeGreaterThan(readsBefore);
    // Said once: a later visit starts with a clear line.
    frame.rerender(<Frame tab={false} />);
    frame.rerender(<Frame tab />);
    await settle();
    expect(screen.queryByTestId('indexing-message')).toBeNull();
  });

  it('three jobs that end while the user is elsewhere each show their line on return, titled with the job', async () => {
    const held = new Map<string, (r: Response) => void>();
    const [rebuild, retry, reset] = [jobs[1], jobs[2], jobs[3]];
    server({
      'GET /api/ingestion/queue?status=error&limit=10': () => json(failedFiles),
      ...Object.fromEntries([rebuild, retry, reset].map((j) => [j.route, () => new Promise<Response>((resolve) => held.set(j.route, resolve))])),
    });
    vi.mocked(nativeConfirm).mockResolvedValue(true);
    const frame = render(<Frame tab />);
    await settle();
    for (const j of [rebuild, retry, reset]) {
      start(j.control);
      await settle();
    }
    expect([...held.keys()]).toEqual([rebuild.route, retry.route, reset.route]);
    frame.rerender(<Frame tab={false} />);
    await settle();
    held.get(rebuild.route)!(json(rebuild.answer));
    held.get(retry.route)!(json(retry.answer));
    held.get(reset.route)!(json({ error: 'Disk full' }, 507));
    await settle();

    frame.rerender(<Frame tab />);
    await settle();
    expect(screen.getAllByTestId('indexing-message').map((m) => m.textContent)).toEqual([
      `Rebuilding all thumbnails: ${rebuild.said}`,
      `Retrying the failed files: ${retry.said}`,
      'Resetting the captions failed: Disk full',
    ]);
    // A job started now that clears its line clears the earlier results too.
    start(rebuild.control);
    await settle();
    expect(screen.queryByTestId('indexing-message')).toBeNull();
  });

  it('a job refused while the user is elsewhere says why as a failure, and the tab shows it on return', async () => {
    const job = jobs[1];
    const { frame, answers } = await startThenLeave(job.route, job.control);
    answers[0](new Response(JSON.stringify({ error: 'Disk full' }), { status: 507 }));
    await settle();
    expect(frameNotices()).toEqual([{ title: 'Rebuilding all thumbnails', text: 'Rebuilding all thumbnails failed: Disk full', failed: true }]);
    expect(showHostMessage).not.toHaveBeenCalled();
    frame.rerender(<Frame tab />);
    await settle();
    expect(text('indexing-message')).toBe('Rebuilding all thumbnails failed: Disk full');
    expect(button('action-rebuild-thumbs').disabled).toBe(false);
  });

  it.each([
    { outcome: 'success', answer: () => json({ regenerated: 12 }), said: 'Rebuilt 12 thumbnails from originals. Reload Library if the grid still looks cached.', failed: false },
    { outcome: 'success of one', answer: () => json({ regenerated: 1 }), said: 'Rebuilt 1 thumbnail from originals. Reload Library if the grid still looks cached.', failed: false },
    { outcome: 'failure', answer: () => json({ error: 'database is locked' }, 500), said: 'Rebuilding all thumbnails failed: database is locked', failed: true },
  ])('a $outcome that ends while the user is on a page offering the same job, without its result, is said app-wide and shown on return', async ({ answer, said, failed }) => {
    const { frame, answers } = await startThenLeave('POST /api/ingestion/regen-thumbs?force=1', 'action-rebuild-thumbs');
    frame.rerender(<Frame tab={false} elsewhere />);
    await settle();
    expect(text('elsewhere')).toBe('busy');
    answers[0](answer());
    await settle();
    expect(text('elsewhere')).toBe('idle');
    expect(frameNotices()).toEqual([{ title: 'Rebuilding all thumbnails', text: said, failed }]);
    expect(showHostMessage).not.toHaveBeenCalled();
    frame.rerender(<Frame tab />);
    await settle();
    expect(text('indexing-message')).toBe(said);
  });

  it('a failure shown on the tab follows a language switch: the job and the reason in the new language', async () => {
    const { frame, answers } = await startThenLeave('POST /api/ingestion/regen-thumbs?force=1', 'action-rebuild-thumbs');
    answers[0](new Response('', { status: 503 }));
    await settle();
    frame.rerender(<Frame tab />);
    await settle();
    expect(text('indexing-message')).toBe('Rebuilding all thumbnails failed: HTTP 503');
    await act(async () => {
      await i18n.changeLanguage('zh-CN');
    });
    expect(text('indexing-message')).toBe('“重建缩略图”失败：服务器返回 HTTP 503');
    await act(async () => {
      await i18n.changeLanguage('en');
    });
  });
});
