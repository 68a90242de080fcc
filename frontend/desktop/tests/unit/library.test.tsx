import { act, cleanup, fireEvent, render, renderHook, screen, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import i18n from '../../src/i18n';
import { initApiToken, resetApiClientForTests } from '../../src/api/client';
import { dispatchServerEvent, resetServerEventsForTests } from '../../src/api/events';
import { toSearchResult } from '../../src/api/records';
import { CollectionsPage } from '../../src/features/collections/CollectionsPage';
import { toCollectionDetail, toCollections, typeMark } from '../../src/features/collections/collections';
import { formatSize, normalizeArchiveStatus, tileBadges } from '../../src/features/library/format';
import { gridItemFromResult } from '../../src/features/library/gridItem';
import { forgetLibraryPlaceForTests, LibraryPage, THUMBNAIL_POLL_MS, THUMBNAIL_POLL_TRIES } from '../../src/features/library/LibraryPage';
import { resetClientErrorReporterForTests } from '../../src/boot/ClientErrorReporter';
import { MediaTile } from '../../src/features/library/MediaTile';
// Loaded up front, so that the page's lazy lightbox and duplicate review only wait for a render.
import '../../src/features/duplicates/FindDuplicatesReview';
import '../../src/features/lightbox/Lightbox';
import type { LightboxProps } from '../../src/features/lightbox/Lightbox';
import {
  BROWSE_PREFS_KEY,
  dateRange,
  listQuery,
  readBrowsePrefs,
  timelineQuery,
  writeBrowsePrefs,
  type BrowseFilters,
} from '../../src/features/library/query';
import { ReloadThrottle } from '../../src/features/library/reloadThrottle';
import { contextTargets, EMPTY_SELECTION, selectAll, toggleAt } from '../../src/features/library/selection';
import { thumbRetryDelay } from '../../src/features/library/thumbnail';
import { toBuckets } from '../../src/features/library/Timeline';
import { toAdvancedModelFlags, toSearchAnswer, useLibrarySearch } from '../../src/features/library/useLibrarySearch';
import { CompareView } from '../../src/features/library/viewers/CompareView';
import { LibraryPhoto } from '../../src/features/library/viewers/LibraryPhoto';
import { MediaImage } from '../../src/features/library/viewers/MediaImage';
import { AudioPlayer } from '../../src/features/library/viewers/AudioPlayer';
import { ThumbnailChip } from '../../src/features/library/viewers/ThumbnailChip';
import { FileDetailsPanel } from '../../src/features/fileDetails/FileDetailsPanel';
import { RecentFilesSection } from '../../src/features/recent/RecentFilesSection';
import { toRecentFile } from '../../src/features/recent/recentFiles';
import { mediaKind } from '../../src/components/media';
import { VideoPlayer } from '../../src/features/library/viewers/VideoPlayer';
import { gridGeometry, visibleRows } from '../../src/features/library/VirtualGrid';
import { resetPreviewLimitForTests } from '../../src/features/recent/previewLimit';
import { resetDevicesStoreForTests } from '../../src/stores/devicesStore';
import { FakeWebSocket, flush, frameNotices, installShell, mountNoticeFrame, json, png as pngOf, removeShell, restoreTestEnv, routeServer, settle as settleRounds, stubFetch, stubObjectUrls, tick, type RecordedFetch } from './helpers';
import { clearStandIns, standIn } from './standIns';

vi.mock('../../src/features/lightbox/Lightbox', async (importOriginal) => {
  const { switchable } = await import('./standIns');
  return switchable(await importOriginal<typeof import('../../src/features/lightbox/Lightbox')>(), ['Lightbox']);
});

const MIB = 1024 * 1024;
const pathOf = (c: RecordedFetch) => new URL(c.url).pathname;
const paramsOf = (c: RecordedFetch) => new URL(c.url).searchParams;
const settle = () => settleRounds(30);

function base(over: Partial<BrowseFilters> = {}): BrowseFilters {
  return { mediaFilter: 'any', deviceFilter: 'all', screenshotFilter: 'all', needsAttention: false, year: null, month: null, day: null, ...over };
}

beforeEach(() => {
  localStorage.clear();
  resetApiClientForTests();
  resetServerEventsForTests();
  resetDevicesStoreForTests();
  resetPreviewLimitForTests();
  forgetLibraryPlaceForTests();
  vi.stubGlobal('WebSocket', FakeWebSocket);
  stubObjectUrls();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'info').mockImplementation(() => {});
});

afterEach(() => {
  restoreTestEnv();
  removeShell();
  clearStandIns();
});

describe('derived query values', () => {
  it.each([
    ['defaults', base(), { needsAttention: 'false' }],
    ['this computer sends the text "null"', base({ deviceFilter: 'null' }), { deviceId: 'null', needsAttention: 'false' }],
    ['a phone', base({ deviceFilter: 'd-1' }), { deviceId: 'd-1', needsAttention: 'false' }],
    ['photos leave screenshots out', base({ mediaFilter: 'image' }), { mediaType: 'image', sourceKind: 'not_screenshot', needsAttention: 'false' }],
    ['videos leave screenshots out', base({ mediaFilter: 'video' }), { mediaType: 'video', sourceKind: 'not_screenshot', needsAttention: 'false' }],
    ['audio sends no source kind', base({ mediaFilter: 'audio' }), { mediaType: 'audio', needsAttention: 'false' }],
    ['screenshots of any type', base({ screenshotFilter: 'screenshot' }), { sourceKind: 'screenshot', needsAttention: 'false' }],
    ['needs attention', base({ needsAttention: true }), { needsAttention: 'true' }],
    ['a year', base({ year: 2023 }), { needsAttention: 'false', dateMode: 'timeline', dateFrom: '2023-01-01', dateTo: '2023-12-31' }],
    ['leap February', base({ year: 2024, month: 2 }), { needsAttention: 'false', dateMode: 'timeline', dateFrom: '2024-02-01', dateTo: '2024-02-29' }],
    ['plain February', base({ year: 2023, month: 2 }), { needsAttention: 'false', dateMode: 'timeline', dateFrom: '2023-02-01', dateTo: '2023-02-28' }],
    ['a day', base({ year: 2024, month: 5, day: 3 }), { needsAttention: 'false', dateMode: 'timeline', dateFrom: '2024-05-03', dateTo: '2024-05-03' }],
  ])('%s', (_name, filters, expected) => {
    const p = new URL(listQuery(filters, 100), 'http://x').searchParams;
    expect(p.get('limit')).toBe('50');
    expect(p.get('offset')).toBe('100');
    p.delete('limit');
    p.delete('offset');
    expect(Object.fromEntries(p)).toEqual(expected);
  });

  it.each([
    ['all', base({ year: 2024 }), null],
    ['years', base(), 'granularity=year&needsAttention=false'],
    ['months', base(), null],
    ['months', base({ year: 2024, month: 3, deviceFilter: 'null' }), 'granularity=month&year=2024&deviceId=null&needsAttention=false'],
    ['days', base({ year: 2024 }), null],
    ['days', base({ year: 2024, month: 3, mediaFilter: 'image' }), 'granularity=day&year=2024&month=3&mediaType=image&sourceKind=not_screenshot&needsAttention=false'],
  ] as const)('timeline %s', (mode, filters, expected) => {
    const q = timelineQuery(filters, mode);
    expect(q === null ? null : q.split('?')[1]).toBe(expected);
  });

  it('no year gives no date range', () => {
    expect(dateRange({ year: null, month: 4, day: 2 })).toBeNull();
  });
});

describe('stored browse preferences', () => {
  it.each([
    ['missing', null, { deviceFilter: 'all', mediaFilter: 'any' }],
    ['unreadable JSON', '{not json', { deviceFilter: 'all', mediaFilter: 'any' }],
    ['an array', '["image"]', { deviceFilter: 'all', mediaFilter: 'any' }],
    ['JSON null', 'null', { deviceFilter: 'all', mediaFilter: 'any' }],
    ['a gif media filter', '{"mediaFilter":"gif","deviceFilter":"d-1"}', { deviceFilter: 'd-1', mediaFilter: 'any' }],
    ['a numeric device', '{"mediaFilter":"video","deviceFilter":7}', { deviceFilter: 'all', mediaFilter: 'video' }],
    ['prototype keys', '{"__proto__":{"mediaFilter":"audio"}}', { deviceFilter: 'all', mediaFilter: 'any' }],
    ['good values', '{"mediaFilter":"audio","deviceFilter":"null"}', { deviceFilter: 'null', mediaFilter: 'audio' }],
  ])('%s', (_name, stored, expected) => {
    if (stored !== null) localStorage.setItem(BROWSE_PREFS_KEY, stored);
    expect(readBrowsePrefs()).toEqual(expected);
  });

  it('writing merges into what is stored and survives a failing storage', () => {
    localStorage.setItem(BROWSE_PREFS_KEY, '{"other":1,"mediaFilter":"image"}');
    writeBrowsePrefs({ deviceFilter: 'd-9' });
    expect(JSON.parse(localStorage.getItem(BROWSE_PREFS_KEY)!)).toEqual({ other: 1, mediaFilter: 'image', deviceFilter: 'd-9' });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    expect(() => writeBrowsePrefs({ mediaFilter: 'any' })).not.toThrow();
  });
});

describe('selection', () => {
  const ids = [10, 11, 12, 13, 14, 15, 16, 17, 18, 19];
  it.each([
    ['shift after 3 selects 3 to 7', [[3, false], [7, true]], [13, 14, 15, 16, 17]],
    ['shift backwards', [[7, false], [3, true]], [17, 13, 14, 15, 16]],
    ['plain toggle twice removes', [[2, false], [2, false]], []],
    ['shift without anchor toggles one', [[4, true]], [14]],
    ['a range keeps earlier picks once', [[5, false], [1, false], [6, true]], [15, 11, 12, 13, 14, 16]],
  ] as const)('%s', (_name, steps, expected) => {
    let s = EMPTY_SELECTION;
    for (const [index, range] of steps) s = toggleAt(s, ids, index, range);
    expect(s.selected).toEqual(expected);
  });

  it('select all anchors at the last tile; menu targets', () => {
    expect(selectAll(ids).anchor).toBe(9);
    expect(contextTargets([1, 2, 3], 2)).toEqual([1, 2, 3]);
    expect(contextTargets([1, 2, 3], 9)).toEqual([9]);
    expect(contextTargets([2], 2)).toEqual([2]);
  });
});

describe('reload throttle', () => {
  it('ten requests in one second give one run now and one more 5 s later', () => {
    vi.useFakeTimers();
    const run = vi.fn();
    const th = new ReloadThrottle(run);
    for (let i = 0; i < 10; i++) {
      th.request();
      vi.advanceTimersByTime(100);
    }
    expect(run).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(3_999);
    expect(run).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(1);
    expect(run).toHaveBeenCalledTimes(2);
    vi.advanceTimersByTime(20_000);
    expect(run).toHaveBeenCalledTimes(2);
    th.dispose();
  });
});

describe('archive status, badges and formats', () => {
  it.each([
    [{}, { archiveStatus: 'needs_attention', archiveStatusReasonCode: 'unverified', archiveStatusDetail: null }],
    [{ archiveStatus: '' }, { archiveStatus: 'needs_attention', archiveStatusReasonCode: 'unverified', archiveStatusDetail: null }],
    [{ archiveStatus: 'syncing' }, { archiveStatus: 'syncing', archiveStatusReasonCode: null, archiveStatusDetail: null }],
    [{ archiveStatus: 'x', archiveStatusReasonCode: 'sync_failed', archiveStatusDetail: 'disk' }, { archiveStatus: 'x', archiveStatusReasonCode: 'sync_failed', archiveStatusDetail: 'disk' }],
  ])('normalises %j', (rec, expected) => {
    expect(normalizeArchiveStatus(rec)).toEqual(expected);
  });

  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1_048_575, '1024.0 KB'],
    [1_048_576, '1.0 MB'],
    [700 * MIB, '700.0 MB'],
  ])('size %i -> %s', (n, text) => {
    expect(formatSize(n)).toBe(text);
  });

  it('names come first and "face" is left out beside them', () => {
    expect(tileBadges(['Lena'], ['face', 'caption'])).toEqual([
      { kind: 'person', text: 'Lena' },
      { kind: 'reason', text: 'caption' },
    ]);
    expect(tileBadges([], ['face'])).toEqual([{ kind: 'reason', text: 'face' }]);
  });
});

const tileProps = {
  id: 5,
  filename: 'IMG_1.png',
  mimeType: 'image/png',
  takenAt: 1_700_000_000,
  hasThumbnail: true,
  thumbnailMtime: 1,
  isAnimated: false,
  archiveStatus: 'on_computer',
  archiveStatusReasonCode: null,
  archiveStatusDetail: null,
};
const png = () => pngOf([137, 80, 78, 71]);

describe('MediaTile', () => {
  it('retries at 3, 6, 9, 12 and 15 s and shows the thumbnail of the sixth request', async () => {
    vi.useFakeTimers();
    expect([1, 2, 3, 4, 5].map(thumbRetryDelay)).toEqual([3_000, 6_000, 9_000, 12_000, 15_000]);
    const { calls } = stubFetch((_r, i) => (i < 5 ? new Response('', { status: 404 }) : png()));
    render(<MediaTile {...tileProps} />);
    await settle();
    expect(calls).toHaveLength(1);
    for (const [wait, count] of [[2_999, 1], [1, 2], [6_000, 3], [9_000, 4], [12_000, 5], [15_000, 6]] as const) {
      await tick(wait);
      expect(calls).toHaveLength(count);
    }
    await settle();
    expect(document.querySelector('img')?.getAttribute('src')).toMatch(/^blob:/);
    expect(calls[0]!.url).toContain('/api/thumbnail/5?v=1');
  });

  it('gives up after the sixth failed request, about 45 s after the first', async () => {
    vi.useFakeTimers();
    const { calls } = stubFetch(() => new Response('', { status: 500 }));
    render(<MediaTile {...tileProps} />);
    await tick(44_999);
    expect(calls).toHaveLength(5);
    await tick(1);
    expect(calls).toHaveLength(6);
    await tick(120_000);
    expect(calls).toHaveLength(6);
    expect(screen.getByTestId('tile-placeholder').textContent).toContain('IMG_1.png');
  });

  it('a new thumbnail stamp fetches again', async () => {
    const { calls } = stubFetch(() => png());
    const view = render(<MediaTile {...tileProps} />);
    await settle();
    view.rerender(<MediaTile {...tileProps} thumbnailMtime={2} />);
    await settle();
    expect(calls.map((c) => paramsOf(c).get('v'))).toEqual(['1', '2']);
  });

  it('a record without archive status shows the red badge with the unverified reason', () => {
    stubFetch(() => png());
    const item = gridItemFromResult(toSearchResult({ fileId: 9, filename: 'a.png', thumbnailPath: null, matchReasons: ['face', 'caption', 'colour'], personNames: ['Lena'] }));
    render(<MediaTile {...item} />);
    const badge = screen.getByTestId('archive-status-9');
    expect(badge.textContent).toBe('Needs attention');
    expect(badge.getAttribute('title')).toBe('Archive status could not be verified.');
    expect(badge.getAttribute('aria-label')).toBe('Needs attention: Archive status could not be verified.');
    expect(badge.className).toContain('bg-status-red');
    expect(screen.getAllByTestId('person-badge').map((b) => b.textContent)).toEqual(['Lena']);
    expect(screen.getAllByTestId('match-badge').map((b) => b.textContent)).toEqual(['Caption', 'colour']);
  });

  it('a video without a thumbnail shows the video mark and no camera glyph; the check box does not open the tile', () => {
    const onClick = vi.fn();
    const onToggle = vi.fn();
    render(<MediaTile {...tileProps} mimeType="video/mp4" filename="v.mp4" hasThumbnail={false} onClick={onClick} onToggleSelect={onToggle} />);
    expect(screen.getByTestId('video-thumb-mark')).toBeTruthy();
    expect(screen.getByTestId('tile-placeholder').querySelector('svg')).toBeNull();
    fireEvent.click(screen.getByRole('checkbox', { name: 'Select v.mp4' }));
    expect(onToggle).toHaveBeenCalledTimes(1);
    expect(onClick).not.toHaveBeenCalled();
  });
});

describe('useLibrarySearch', () => {
  function searchServer(answer: (body: Record<string, unknown>) => unknown = () => ({ results: [{ fileId: 1, filename: 'a.png' }], query: { limit: 50 }, hasMore: true })) {
    return stubFetch(async (req) => {
      if (pathOf(req) === '/api/search') return json(answer(JSON.parse(String(req.body))));
      if (pathOf(req) === '/api/advanced-model') return json({ settings: { enabled: false, size: 'e4b' }, models: [] });
      return new Response('', { status: 404 });
    });
  }
  const searches = (calls: RecordedFetch[]) => calls.filter((c) => pathOf(c) === '/api/search').map((c) => JSON.parse(String(c.body)) as Record<string, unknown>);
  const hook = (mediaFilter: 'any' | 'video' = 'any') =>
    renderHook((p: { mediaFilter: 'any' | 'video' }) => useLibrarySearch({ mediaFilter: p.mediaFilter, onQueryNonEmpty: () => {}, locationKey: 'k' }), {
      initialProps: { mediaFilter },
    });

  it('four letters within 300 ms send one request 400 ms after the last; spaces send none', async () => {
    vi.useFakeTimers();
    const { calls } = searchServer();
    const { result } = hook();
    for (const text of ['c', 'ca', 'cat', 'cats']) {
      act(() => result.current.changeQuery(text));
      await tick(100);
    }
    await tick(299);
    expect(searches(calls)).toHaveLength(0);
    await tick(1);
    expect(searches(calls)).toEqual([{ q: 'cats' }]);
    act(() => result.current.changeQuery('   '));
    await tick(1_000);
    expect(searches(calls)).toHaveLength(1);
    expect(result.current.results).toBeNull();
  });

  it('a composition sends nothing until it ends, then one request 400 ms later', async () => {
    vi.useFakeTimers();
    const { calls } = searchServer();
    const { result } = hook();
    act(() => result.current.compositionStart());
    act(() => result.current.changeQuery('ni'));
    await tick(2_000);
    expect(searches(calls)).toHaveLength(0);
    act(() => result.current.compositionEnd('你'));
    await tick(400);
    expect(searches(calls)).toEqual([{ q: '你' }]);
  });

  it('an answer that arrives after the query was emptied is ignored', async () => {
    vi.useFakeTimers();
    let release: (v: Response) => void = () => {};
    stubFetch((req) => (pathOf(req) === '/api/search' ? new Promise<Response>((r) => (release = r)) : json({})));
    const { result } = hook();
    act(() => result.current.changeQuery('cat'));
    await tick(400);
    expect(result.current.loading).toBe(true);
    act(() => result.current.changeQuery(''));
    await act(async () => {
      release(json({ results: [{ fileId: 1 }], query: { limit: 50 } }));
      await flush(20);
    });
    expect(result.current.results).toBeNull();
    expect(result.current.loading).toBe(false);
  });

  it('more results send limit + 50 and the parsed query; an explicit limit offers none', async () => {
    vi.useFakeTimers();
    const { calls } = searchServer((b) => (b.q === 'top' ? { results: [], query: { limit: 3, explicitLimit: true }, hasMore: true } : { results: [{ fileId: 1 }], query: { limit: 50, text: b.q }, hasMore: true }));
    const { result } = hook();
    act(() => result.current.changeQuery('cat'));
    await tick(400);
    expect(result.current.moreAvailable).toBe(true);
    act(() => result.current.loadMore());
    await settle();
    expect(searches(calls)[1]).toEqual({ q: 'cat', limit: 100, query: { limit: 50, text: 'cat' } });
    act(() => result.current.changeQuery('top'));
    await tick(400);
    expect(result.current.moreAvailable).toBe(false);
    act(() => result.current.loadMore());
    await settle();
    expect(searches(calls)).toHaveLength(3);
  });

  it('changing the media filter to videos searches again at once', async () => {
    vi.useFakeTimers();
    const { calls } = searchServer();
    const { result, rerender } = hook();
    act(() => result.current.changeQuery('cat'));
    await tick(400);
    rerender({ mediaFilter: 'video' });
    await settle();
    expect(searches(calls)).toEqual([{ q: 'cat' }, { q: 'cat', mediaType: 'video' }]);
  });

  it('a model that is not ready switches caption-only off, stores "0" and searches again without it', async () => {
    vi.useFakeTimers();
    localStorage.setItem('tovrin-library-caption-only-search', '1');
    let model = { settings: { enabled: true, size: 'e4b' }, models: [{ id: 'gemma4-e4b', downloaded: true }] };
    const { calls } = stubFetch((req) => {
      if (pathOf(req) === '/api/advanced-model') return json(model);
      return json({ results: [], query: { limit: 50 } });
    });
    const { result } = hook();
    await settle();
    expect(result.current.captionOnlyOffered).toBe(true);
    act(() => result.current.changeQuery('cat'));
    await tick(400);
    model = { settings: { enabled: false, size: 'e4b' }, models: [] };
    act(() => dispatchServerEvent('gemma:download-complete', null));
    await settle();
    expect(localStorage.getItem('tovrin-library-caption-only-search')).toBe('0');
    expect(searches(calls)).toEqual([{ q: 'cat', captionOnly: true }, { q: 'cat' }]);
  });
});

describe('answers from outside', () => {
  it.each([
    ['not an object', 'x', { results: 0, limit: 50, explicitLimit: false, hasMore: false }],
    ['results not a list', { results: { a: 1 }, hasMore: 'yes' }, { results: 0, limit: 50, explicitLimit: false, hasMore: false }],
    ['junk entries dropped', { results: [null, 3, 'x', { fileId: 2 }], query: { limit: 'many', explicitLimit: 1 } }, { results: 1, limit: 50, explicitLimit: false, hasMore: false }],
    ['infinite limit', { results: [], query: { limit: Infinity } }, { results: 0, limit: 50, explicitLimit: false, hasMore: false }],
    ['good', { results: [], query: { limit: 100, explicitLimit: true }, hasMore: true }, { results: 0, limit: 100, explicitLimit: true, hasMore: true }],
  ])('search answer: %s', (_n, body, expected) => {
    const a = toSearchAnswer(body);
    expect({ results: a.results.length, limit: a.limit, explicitLimit: a.explicitLimit, hasMore: a.hasMore }).toEqual(expected);
  });

  it.each([
    [null, { enabled: false, gemmaDownloaded: false }],
    [{ settings: 'on' }, { enabled: false, gemmaDownloaded: false }],
    [{ settings: { enabled: 'true', size: 'e4b' }, models: [{ id: 'gemma4-e4b', downloaded: true }] }, { enabled: false, gemmaDownloaded: true }],
    [{ settings: { enabled: true, size: 'e2b' }, models: [{ id: 'gemma4-e4b', downloaded: true }] }, { enabled: true, gemmaDownloaded: false }],
    [{ settings: { enabled: true }, models: [null, { id: 'gemma4-undefined', downloaded: true }] }, { enabled: true, gemmaDownloaded: true }],
  ])('advanced model %j', (body, expected) => {
    expect(toAdvancedModelFlags(body)).toEqual(expected);
  });

  it.each([
    [{ buckets: 'x' }, []],
    [{ buckets: [{ year: 2024, count: 3 }, { year: '2023', count: 1 }, { year: 2022, count: -1 }, null] }, [{ year: 2024, count: 3 }]],
    [{ buckets: [{ year: 2024, month: 13, count: 1 }, { year: 2024, month: 2, day: 0, count: 1 }, { year: 2024, month: 2, day: 29, count: 1 }] }, [{ year: 2024, month: 2, day: 29, count: 1 }]],
    [{ buckets: [{ year: 1e10, count: 1 }, { year: 2020.5, count: 1 }] }, []],
  ])('timeline buckets %#', (body, expected) => {
    expect(toBuckets(body)).toEqual(expected);
  });

  it.each([
    [{}, []],
    [{ collections: 'x' }, []],
    [{ collections: [null, { name: 'no id' }, { id: 'a', name: 5, type: null, coverFileId: -1, fileCount: 'x' }] }, [{ id: 'a', name: '', type: '', coverFileId: null, fileCount: 0 }]],
    [{ collections: [{ id: 7, name: 'Y', type: 'year', coverFileId: 3, fileCount: 2.7 }] }, [{ id: '7', name: 'Y', type: 'year', coverFileId: 3, fileCount: 2 }]],
  ])('collections %#', (body, expected) => {
    expect(toCollections(body)).toEqual(expected);
  });

  it('collection detail keeps at most 100 well-formed files; unknown types have no mark', () => {
    const files = [...Array.from({ length: 120 }, (_, i) => ({ id: i, filename: `f${i}` })), { id: 'x' }];
    const d = toCollectionDetail('c', { collection: { type: 'album', name: 'A' }, total: 250, files });
    expect([d.total, d.files.length]).toEqual([250, 100]);
    expect(typeMark('album')).toBeNull();
    expect(typeMark('constructor')).toBeNull();
    expect(typeMark('place')).toBe('📍');
  });
});

describe('virtual grid geometry', () => {
  it.each([
    [160, 1],
    [331, 1],
    [332, 2],
    [1200, 7],
  ])('width %i gives %i columns of at least 160 px', (width, columns) => {
    const g = gridGeometry(width);
    expect(g.columns).toBe(columns);
    expect(g.tile).toBeGreaterThanOrEqual(160);
  });

  it('rows near the view are a bounded window however far the list scrolls', () => {
    const { rowHeight } = gridGeometry(1200);
    for (const top of [0, 10_000, 2_000_000]) {
      const [first, last] = visibleRows(top, 800, rowHeight, 20_000);
      expect(last - first + 1).toBeLessThanOrEqual(Math.ceil(800 / rowHeight) + 8);
    }
    expect(visibleRows(0, 800, rowHeight, 0)).toEqual([0, -1]);
  });
});

const file = (id: number, over: Record<string, unknown> = {}) => ({ id, filename: `IMG_${id}.png`, mimeType: 'image/png', takenAt: 1_700_000_000 - id, thumbnailPath: `/t/${id}.png`, thumbnailMtime: 1, archiveStatus: 'on_computer', ...over });

/** The library as the server holds it; `files` may be changed by a test. */
function library(files: Record<string, unknown>[], routes: Record<string, (req: RecordedFetch) => Response | Promise<Response>> = {}) {
  const state = { files };
  const server = routeServer(
    {
      'GET /api/files': (req) => {
        const p = paramsOf(req);
        const limit = Number(p.get('limit'));
        const offset = Number(p.get('offset') ?? 0);
        if (limit === 1) return json({ files: [], total: 0 });
        return json({ files: state.files.slice(offset, offset + limit), total: state.files.length });
      },
      'GET /api/status': () => json({ ingestion: { queued: 0, processing: 0 }, totalFiles: state.files.length }),
      'GET /api/advanced-model': () => json({ settings: { enabled: false } }),
      ...routes,
    },
    { fallback: (req) => (pathOf(req).startsWith('/api/thumbnail/') ? png() : new Response('{}', { status: 404 })) },
  );
  // The list requests (not the one-row counts), as "offset+limit".
  const pages = () =>
    server
      .requests('GET /api/files')
      .filter((c) => paramsOf(c).get('limit') !== '1')
      .map((c) => `${paramsOf(c).get('offset')}+${paramsOf(c).get('limit')}`);
  return { state, server, pages };
}

describe('LibraryPage', () => {
  function libraryServer() {
    return stubFetch((req) => {
      const p = pathOf(req);
      if (p === '/api/files') {
        const limit = Number(paramsOf(req).get('limit'));
        return json({ files: limit === 1 ? [] : [file(1), file(2), file(3)], total: 3 });
      }
      if (p.startsWith('/api/thumbnail/')) return png();
      if (p === '/api/status') return json({ ingestion: { queued: 2, processing: 1 }, totalFiles: 3 });
      if (p === '/api/advanced-model') return json({ settings: { enabled: false } });
      return new Response('{}', { status: 404 });
    });
  }
  const listLoads = (calls: RecordedFetch[]) => calls.filter((c) => pathOf(c) === '/api/files' && paramsOf(c).get('limit') === '50').length;

  function Lightbox({ index, onClose }: LightboxProps) {
    return (
      <div data-testid="stub-lightbox" data-index={index}>
        <button type="button" onClick={onClose}>
          close
        </button>
      </div>
    );
  }

  it('ten file:ready events reload once now and once 5 s later, and not while the lightbox is open', async () => {
    vi.useFakeTimers();
    const { calls } = libraryServer();
    standIn('Lightbox', Lightbox);
    render(
      <MemoryRouter>
        <LibraryPage />
      </MemoryRouter>,
    );
    await settle();
    expect(listLoads(calls)).toBe(1);
    expect(screen.getByTestId('indexing-notice').textContent).toContain('3 files remaining');
    for (let i = 0; i < 10; i++) {
      act(() => dispatchServerEvent('file:ready', { fileId: i }));
      await tick(100);
    }
    expect(listLoads(calls)).toBe(2);
    await tick(5_000);
    expect(listLoads(calls)).toBe(3);
    await tick(10_000);
    expect(listLoads(calls)).toBe(3);

    fireEvent.click(screen.getAllByRole('button', { name: 'IMG_2.png' })[0]!);
    await settle();
    expect(screen.getByTestId('stub-lightbox').getAttribute('data-index')).toBe('1');
    act(() => dispatchServerEvent('file:ready', { fileId: 99 }));
    await tick(6_000);
    expect(listLoads(calls)).toBe(3);
    fireEvent.keyDown(window, { key: 'ArrowRight' });
    expect(screen.getByTestId('stub-lightbox').getAttribute('data-index')).toBe('2');
    fireEvent.keyDown(window, { key: 'Escape' });
    await settle();
    expect(screen.queryByTestId('stub-lightbox')).toBeNull();
    expect(listLoads(calls)).toBe(4);
  });

  it.each([
    ['an image still without its thumbnail', { thumbnailPath: null }, 2],
    ['an audio clip, which never gets one', { thumbnailPath: null, mimeType: 'audio/wav', filename: 'a.wav' }, 0],
  ])('polls every 10 s for %s', async (_name, over, extraLoads) => {
    vi.useFakeTimers();
    const { calls } = stubFetch((req) => {
      const p = pathOf(req);
      if (p === '/api/files') {
        const limit = Number(paramsOf(req).get('limit'));
        return json({ files: limit === 1 ? [] : [file(1), file(2, over)], total: 2 });
      }
      if (p.startsWith('/api/thumbnail/')) return png();
      if (p === '/api/status') return json({ ingestion: { queued: 0, processing: 0 }, totalFiles: 2 });
      return new Response('{}', { status: 404 });
    });
    render(
      <MemoryRouter>
        <LibraryPage />
      </MemoryRouter>,
    );
    await settle();
    const first = listLoads(calls);
    await tick(20_000);
    expect(listLoads(calls) - first).toBe(extraLoads);
  });

  it('shift ranges in selection mode, and a filter change empties the selection', async () => {
    libraryServer();
    render(
      <MemoryRouter>
        <LibraryPage />
      </MemoryRouter>,
    );
    await settle();
    fireEvent.click(screen.getByTestId('select-mode'));
    fireEvent.click(screen.getByRole('button', { name: 'IMG_1.png' }));
    fireEvent.click(screen.getByRole('button', { name: 'IMG_3.png' }), { shiftKey: true });
    expect(screen.getByTestId('selection-count').textContent).toBe('3 selected');
    fireEvent.click(screen.getByTestId('filter-image'));
    await settle();
    expect(screen.queryByTestId('selection-count')).toBeNull();
    expect(JSON.parse(localStorage.getItem(BROWSE_PREFS_KEY)!)).toEqual({ mediaFilter: 'image', deviceFilter: 'all' });
  });
});

describe('viewers', () => {
  function videoServer(memoryGB: number | null, media: (req: RecordedFetch) => Response | Promise<Response> = () => new Response(new Blob([new Uint8Array(8)]), { status: 200 })) {
    return stubFetch((req) => {
      if (pathOf(req) === '/api/system/capabilities') return memoryGB === null ? new Response('', { status: 500 }) : json({ totalMemoryGB: memoryGB });
      if (pathOf(req).startsWith('/api/media/')) return media(req);
      return new Response('', { status: 404 });
    });
  }
  const video = { id: 4, filename: 'v.mp4', mimeType: 'video/mp4', sizeBytes: 700 * MIB };

  it('a 700 MiB video on 8 GB is not fetched and opens in the system player as the file itself, never a URL with the token', async () => {
    const shell = installShell({ get_api_token: () => 'tok', open_media_file: () => null });
    await initApiToken();
    const { calls } = videoServer(8);
    render(<VideoPlayer file={video} />);
    await settle();
    expect(calls.filter((c) => pathOf(c).startsWith('/api/media/'))).toHaveLength(0);
    expect(screen.getByTestId('video-too-large').textContent).toContain('Video is too large for preview (700.0 MB)');
    fireEvent.click(screen.getByRole('button', { name: 'Open in system player' }));
    await settle();
    expect(shell.invoke).toHaveBeenCalledWith('open_media_file', { fileId: 4, kind: 'edit-video' });
    expect(shell.invoke.mock.calls.filter(([name]) => name === 'open_url')).toEqual([]);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('a video the system player cannot be given is said, in the window\'s words', async () => {
    const reason = 'The file is not on this computer: smb://nas/v.mp4';
    installShell({ get_api_token: () => 'tok', open_media_file: () => Promise.reject(reason) });
    await initApiToken();
    videoServer(8);
    render(<VideoPlayer file={video} />);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Open in system player' }));
    await settle();
    expect(screen.getByRole('alert').textContent).toBe(`Could not open the system player: ${reason}`);
  });

  it('the same video on 16 GB is fetched, and a failed capabilities request keeps 500 MiB without asking again', async () => {
    const { calls } = videoServer(16);
    render(<VideoPlayer file={video} testId="v" />);
    await settle();
    expect(calls.filter((c) => pathOf(c).startsWith('/api/media/'))).toHaveLength(1);
    expect(screen.getByTestId('v')).toBeTruthy();
    cleanup();
    resetPreviewLimitForTests();
    const second = videoServer(null);
    render(<VideoPlayer file={video} />);
    await settle();
    render(<VideoPlayer file={{ ...video, id: 5 }} />);
    await settle();
    expect(second.calls.filter((c) => pathOf(c) === '/api/system/capabilities')).toHaveLength(1);
    expect(second.calls.filter((c) => pathOf(c).startsWith('/api/media/'))).toHaveLength(0);
  });

  it('a video of unknown size refused under the first limit loads once the memory answer raises the limit', async () => {
    let answerMemory!: (r: Response) => void;
    const { calls } = stubFetch((req) => {
      if (pathOf(req) === '/api/system/capabilities') return new Promise<Response>((r) => (answerMemory = r));
      // 700 MiB declared: over the 500 MiB floor, under the 983 MiB of a 16 GB computer.
      return new Response(new Blob([new Uint8Array(8)]), { status: 200, headers: { 'Content-Length': String(700 * MIB) } });
    });
    render(<VideoPlayer file={{ id: 4, filename: 'v.mp4', mimeType: 'video/mp4' }} testId="v" />);
    await settle();
    expect(screen.getByTestId('video-too-large')).toBeTruthy();
    await act(async () => answerMemory(json({ totalMemoryGB: 16 })));
    await settle();
    expect(calls.filter((c) => pathOf(c).startsWith('/api/media/'))).toHaveLength(2);
    expect(screen.queryByTestId('video-too-large')).toBeNull();
    expect(screen.getByTestId('v')).toBeTruthy();
  });

  it('starts the loaded video once it can play, and leaves it alone after that', async () => {
    videoServer(16);
    render(<VideoPlayer file={{ ...video, sizeBytes: 1_000 }} testId="v" />);
    await settle();
    const el = screen.getByTestId('v') as HTMLVideoElement;
    let paused = true;
    Object.defineProperty(el, 'paused', { get: () => paused });
    const play = vi.fn(() => {
      paused = false;
      return Promise.resolve();
    });
    el.play = play;
    fireEvent.canPlay(el);
    expect(play).toHaveBeenCalledTimes(1);
    // The user pauses and seeks: the next canplay does not start it again.
    paused = true;
    fireEvent.canPlay(el);
    expect(play).toHaveBeenCalledTimes(1);
  });

  it('a refused start leaves the paused player and logs why', async () => {
    videoServer(16);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    render(<VideoPlayer file={{ ...video, sizeBytes: 1_000 }} testId="v" />);
    await settle();
    const el = screen.getByTestId('v') as HTMLVideoElement;
    Object.defineProperty(el, 'paused', { get: () => true });
    el.play = vi.fn(() => Promise.reject(new DOMException('no', 'NotAllowedError')));
    fireEvent.canPlay(el);
    await settle();
    expect(screen.getByTestId('v')).toBeTruthy();
    expect(warn).toHaveBeenCalledWith('[VIDEO] Could not start file 4: ', expect.any(DOMException));
  });

  it('a silent server gives "Video took too long to load" after 30 s', async () => {
    vi.useFakeTimers();
    videoServer(16, (req) => new Promise<Response>((_res, reject) => {
      const signal = (req as unknown as { signal?: AbortSignal }).signal;
      signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
    }));
    // stubFetch records no signal: hand it through.
    const inner = globalThis.fetch as unknown as (i: RequestInfo, init?: RequestInit) => Promise<Response>;
    vi.stubGlobal('fetch', (input: RequestInfo, init: RequestInit = {}) => {
      const p = inner(input, init);
      if (String(input).includes('/api/media/')) {
        return new Promise<Response>((resolve, reject) => {
          init.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
          void p.then(resolve, reject);
        });
      }
      return p;
    });
    render(<VideoPlayer file={{ ...video, sizeBytes: 1_000 }} />);
    await settle();
    expect(screen.getByTestId('profile-video-loading').textContent).toBe('Loading video...');
    await tick(29_999);
    expect(screen.queryByRole('alert')).toBeNull();
    await tick(1);
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('Video took too long to load');
  });

  it('a picture whose file answers 404 shows its thumbnail; when both fail the placeholder stays, still, and says so', async () => {
    const { calls } = stubFetch((req) => (pathOf(req) === '/api/thumbnail/3' ? png() : new Response('', { status: 404 })));
    render(<MediaImage fileId={3} alt="x" logContext="PeoplePage" loadingTestId="ph" imageTestId="img" />);
    await settle();
    expect(screen.getByTestId('img')).toBeTruthy();
    expect(calls.map(pathOf)).toEqual(['/api/media/3', '/api/thumbnail/3']);
    cleanup();
    stubFetch((req) => (pathOf(req) === '/api/media/5' ? png() : new Response('', { status: 404 })));
    const view = render(<MediaImage fileId={4} alt="x" logContext="MapPage" loadingTestId="ph" imageTestId="img" />);
    // Pulsing while the reads are out, and nothing said yet.
    expect(screen.getByTestId('ph').className).toContain('animate-pulse');
    expect(screen.queryByRole('alert')).toBeNull();
    await settle();
    const placeholder = screen.getByTestId('ph');
    expect(placeholder.className).not.toContain('animate-pulse');
    expect(within(placeholder).getByRole('alert').textContent).toBe('Could not load this image.');
    expect(console.warn).toHaveBeenCalledWith('[MapPage] thumbnail fallback failed for fileId=4: ', 'thumbnail 404');
    // The next picture starts afresh: busy again, then shown.
    view.rerender(<MediaImage fileId={5} alt="x" logContext="MapPage" loadingTestId="ph" imageTestId="img" />);
    expect(screen.getByTestId('ph').className).toContain('animate-pulse');
    expect(screen.queryByRole('alert')).toBeNull();
    await settle();
    expect(screen.getByTestId('img')).toBeTruthy();
  });

  it('the HEIC timing line names the platform the interface runs on', async () => {
    stubFetch(() => png());
    const info = vi.spyOn(console, 'info').mockImplementation(() => {});
    render(<LibraryPhoto id={7} alt="x" timingSurface="library-grid" logHeicTiming />);
    await settle();
    fireEvent.load(screen.getByRole('img'));
    expect(info).toHaveBeenCalledWith(expect.stringMatching(/^\[HEIC_PREVIEW\] web visible platform=linux surface=library-grid fileId=7 ms=\d+$/));
  });

  it('CompareView closes itself past the end and ignores Right on the last candidate', async () => {
    stubFetch(() => png());
    const group = { candidates: [1, 2, 3].map((id) => ({ id, filename: `c${id}.png`, width: 10, height: null, sizeBytes: 2048, takenAt: null })) };
    const onClose = vi.fn();
    const onNavigate = vi.fn();
    const view = render(<CompareView group={group} index={3} keeperId={1} onNavigate={onNavigate} onSelectKeeper={() => {}} onClose={onClose} />);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(view.container.innerHTML).toBe('');
    view.rerender(<CompareView group={group} index={2} keeperId={1} onNavigate={onNavigate} onSelectKeeper={() => {}} onClose={onClose} />);
    await settle();
    fireEvent.keyDown(window, { key: 'ArrowRight' });
    expect(onNavigate).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: 'ArrowLeft' });
    expect(onNavigate).toHaveBeenCalledWith(1);
    expect(screen.getByText(/10 × \? · 2.0 KB · 3 of 3/)).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Keep this one' })).toBeTruthy();
  });
});

describe('CollectionsPage', () => {
  it('drops the answer of a superseded detail request and goes back without reloading', async () => {
    const pending = new Map<string, (r: Response) => void>();
    const { calls } = stubFetch((req) => {
      const p = pathOf(req);
      if (p === '/api/collections') {
        return json({ collections: [{ id: 'a', name: 'Slow', type: 'year', fileCount: 1 }, { id: 'b', name: 'Quick', type: 'weird', fileCount: 250 }] });
      }
      return new Promise<Response>((r) => pending.set(p, r));
    });
    render(<CollectionsPage />);
    await settle();
    expect(screen.getAllByTestId('collection-name').map((n) => n.textContent)).toEqual(['📅 Slow', 'Quick']);
    expect(screen.getAllByTestId('collection-cover')[1]!.textContent).toBe('📁');
    fireEvent.click(screen.getAllByTestId('collection-card')[0]!);
    await settle();
    fireEvent.click(screen.getByTestId('collections-back'));
    fireEvent.click(screen.getAllByTestId('collection-card')[1]!);
    await settle();
    await act(async () => {
      pending.get('/api/collections/b')!(json({ collection: { type: 'weird', name: 'Quick' }, total: 250, files: Array.from({ length: 100 }, (_, i) => ({ id: i, filename: `f${i}` })) }));
      await flush(20);
    });
    await act(async () => {
      pending.get('/api/collections/a')!(json({ collection: { type: 'year', name: 'Slow' }, total: 1, files: [{ id: 1, filename: 'x' }] }));
      await flush(20);
    });
    expect(screen.getByTestId('collection-detail-name').textContent).toBe('Quick');
    expect(screen.getByTestId('collection-detail-count').textContent).toBe('250 files');
    expect(screen.getAllByTestId('collection-tile')).toHaveLength(100);
    fireEvent.click(screen.getByTestId('collections-back'));
    expect(screen.getAllByTestId('collection-card')).toHaveLength(2);
    expect(calls.filter((c) => pathOf(c) === '/api/collections')).toHaveLength(1);
  });
});

describe('CollectionsPage failures are said', () => {
  it('a failed list is said, not shown as "No collections yet"; Try again loads it', async () => {
    let fail = true;
    stubFetch(() => (fail ? new Response('{"error":"index locked"}', { status: 503 }) : json({ collections: [{ id: 'a', name: 'Trip', type: 'place', fileCount: 2 }] })));
    render(<CollectionsPage />);
    await settle();
    expect(screen.queryByTestId('collections-empty')).toBeNull();
    expect(screen.getByRole('alert').textContent).toBe('Could not load: index locked');
    fail = false;
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await settle();
    expect(screen.getAllByTestId('collection-card')).toHaveLength(1);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('a collection whose detail fails stays on the list and says so', async () => {
    stubFetch((req) => (pathOf(req) === '/api/collections' ? json({ collections: [{ id: 'a', name: 'Trip', type: 'place', fileCount: 2 }] }) : new Response('', { status: 500 })));
    render(<CollectionsPage />);
    await settle();
    fireEvent.click(screen.getByTestId('collection-card'));
    await settle();
    expect(screen.getAllByTestId('collection-card')).toHaveLength(1);
    expect(screen.getByRole('alert').textContent).toBe('Could not load: HTTP 500');
  });
});

describe('LibraryPage keeps the user\'s place and what the user did', () => {
  /** Stands in for the browser's observer; `reach` brings the load-more sentinel into view. */
  const observers: { cb: IntersectionObserverCallback; el: Element | null }[] = [];
  class FakeObserver {
    private entry: { cb: IntersectionObserverCallback; el: Element | null };
    constructor(cb: IntersectionObserverCallback) {
      this.entry = { cb, el: null };
      observers.push(this.entry);
    }
    observe(el: Element) {
      this.entry.el = el;
    }
    disconnect() {
      const i = observers.indexOf(this.entry);
      if (i >= 0) observers.splice(i, 1);
    }
  }
  async function reach() {
    const o = observers.at(-1)!;
    act(() => o.cb([{ isIntersecting: true, target: o.el } as unknown as IntersectionObserverEntry], o as unknown as IntersectionObserver));
    await settle();
  }
  beforeEach(() => {
    observers.length = 0;
    vi.stubGlobal('IntersectionObserver', FakeObserver);
  });

  function Lightbox({ files, index, onClose }: LightboxProps) {
    return (
      <div data-testid="stub-lightbox" data-id={files[index]?.id}>
        <button type="button" onClick={onClose}>
          close
        </button>
      </div>
    );
  }
  const gridHeight = () => screen.getByTestId('library-grid').style.height;
  const page = (lightbox?: typeof Lightbox) => {
    if (lightbox) standIn('Lightbox', lightbox);
    return render(
      <MemoryRouter>
        <LibraryPage />
      </MemoryRouter>,
    );
  };

  it('reloads keep every loaded row, and closing the lightbox reloads only for activity that came while it was open', async () => {
    vi.useFakeTimers();
    const { pages } = library(Array.from({ length: 130 }, (_, i) => file(i + 1)));
    page(Lightbox);
    await settle();
    await reach();
    await reach();
    expect(pages()).toEqual(['0+50', '50+50', '100+50']);
    const height = gridHeight();

    // Handled at once, in place: all 130 rows asked for again, the grid as tall as before.
    act(() => dispatchServerEvent('file:ready', { fileId: 1 }));
    await settle();
    expect(pages().slice(3)).toEqual(['0+130']);
    expect(gridHeight()).toBe(height);
    await tick(6_000);

    const openFirst = async () => {
      fireEvent.click(screen.getByRole('button', { name: 'IMG_1.png' }));
      await settle();
      expect(screen.getByTestId('stub-lightbox')).toBeTruthy();
    };
    await openFirst();
    fireEvent.click(screen.getByRole('button', { name: 'close' }));
    await tick(6_000);
    expect(pages()).toHaveLength(4);

    await openFirst();
    act(() => dispatchServerEvent('ingestion:progress', { stage: 1 }));
    await tick(6_000);
    expect(pages()).toHaveLength(4);
    fireEvent.keyDown(window, { key: 'Escape' });
    await settle();
    expect(pages().slice(4)).toEqual(['0+130']);
    expect(gridHeight()).toBe(height);
  });

  describe('a failed read is said, never shown as an empty or a new answer', () => {
    const counter = () => screen.getByTestId('library-counter').textContent;
    const hits = (ids: number[]) => json({ results: ids.map((id) => ({ fileId: id, filename: `IMG_${id}.png`, mimeType: 'image/png', thumbnailPath: null, matchReasons: [] })), query: { limit: 50 } });
    const type = async (text: string) => {
      fireEvent.change(screen.getByTestId('library-search-input'), { target: { value: text } });
      await tick(400);
      await settle();
    };

    it('a failed search after a good one does not keep the old results under the new query', async () => {
      vi.useFakeTimers();
      const { server } = library(Array.from({ length: 80 }, (_, i) => file(i + 1)), { 'POST /api/search': () => hits([1, 2]) });
      page();
      await settle();
      await type('cat');
      expect(counter()).toBe('2 results');
      server.set('POST /api/search', () => new Response('{"error":"search index busy"}', { status: 503 }));
      await type('dog');
      expect(counter()).not.toContain('result');
      expect(screen.getByRole('alert').textContent).toBe('Search failed: search index busy');
      expect(screen.queryByTestId('library-empty')).toBeNull();
      expect(screen.queryAllByTestId('media-tile')).toHaveLength(0);
    });

    it('a failed first search does not show the browse list as its answer', async () => {
      vi.useFakeTimers();
      library(Array.from({ length: 80 }, (_, i) => file(i + 1)), { 'POST /api/search': () => new Response('', { status: 500 }) });
      page();
      await settle();
      expect(counter()).toBe('80 files');
      await type('cat');
      expect(counter()).not.toBe('80 files');
      expect(screen.getByRole('alert').textContent).toBe('Search failed: HTTP 500');
      expect(screen.queryAllByTestId('media-tile')).toHaveLength(0);
    });

    it("a failed list for a new filter does not show the old files under the new filter's name", async () => {
      vi.useFakeTimers();
      const { server } = library(Array.from({ length: 80 }, (_, i) => file(i + 1)));
      page();
      await settle();
      expect(counter()).toBe('80 files');
      const good = server.routes['GET /api/files']!;
      server.set('GET /api/files', (req) => (paramsOf(req).get('mediaType') === 'image' && paramsOf(req).get('limit') !== '1' ? new Response('{"message":"database is locked"}', { status: 500 }) : good(req)));
      fireEvent.click(screen.getByRole('button', { name: 'Photos' }));
      await settle();
      expect(counter()).not.toMatch(/photo|file/);
      expect(screen.getByRole('alert').textContent).toBe('Could not load: database is locked');
      expect(screen.queryAllByTestId('media-tile')).toHaveLength(0);
      expect(screen.queryByTestId('library-empty')).toBeNull();
    });
  });

  it('activity during a search gives one load when the query is emptied, keeping the rows', async () => {
    vi.useFakeTimers();
    const { pages } = library(Array.from({ length: 80 }, (_, i) => file(i + 1)), { 'POST /api/search': () => json({ results: [], query: { limit: 50 } }) });
    page();
    await settle();
    await reach();
    await tick(6_000);
    fireEvent.change(screen.getByTestId('library-search-input'), { target: { value: 'cat' } });
    await tick(400);
    act(() => dispatchServerEvent('file:ready', { fileId: 81 }));
    await tick(6_000);
    fireEvent.change(screen.getByTestId('library-search-input'), { target: { value: '' } });
    await tick(6_000);
    expect(pages()).toEqual(['0+50', '50+50', '0+80']);
  });

  it('a slow reload is not retired by the next activity; one more reload follows it', async () => {
    vi.useFakeTimers();
    const { state, server, pages } = library(Array.from({ length: 60 }, (_, i) => file(i + 2)));
    page();
    await settle();
    await reach();
    const served = server.routes['GET /api/files']!;
    const held: (() => void)[] = [];
    server.set('GET /api/files', (req) => new Promise<Response>((r) => held.push(() => r(served(req) as Response))));
    state.files = [file(1), ...state.files];
    act(() => dispatchServerEvent('file:ready', { fileId: 1 }));
    await tick(6_000);
    act(() => dispatchServerEvent('file:ready', { fileId: 1 }));
    await tick(6_000);
    expect(pages().slice(2)).toEqual(['0+60']);
    await act(async () => held.shift()!());
    await settle();
    expect(screen.getByRole('button', { name: 'IMG_1.png' })).toBeTruthy();
    expect(pages().slice(2)).toEqual(['0+60', '0+60']);
  });

  it('the thumbnail poll asks only about tiles still without one, a bounded number of times each', async () => {
    vi.useFakeTimers();
    const files = Array.from({ length: 60 }, (_, i) => file(i + 1));
    files[2] = file(3, { thumbnailPath: null }); // never gets one
    files[54] = file(55, { thumbnailPath: null, mimeType: 'video/mp4', filename: 'clip.mp4' });
    const { state, pages } = library(files);
    page();
    await settle();
    await reach();
    expect(pages()).toEqual(['0+50', '50+50']);
    const height = gridHeight();

    await tick(THUMBNAIL_POLL_MS);
    expect(pages().slice(2)).toEqual(['0+50', '50+50']);
    expect(gridHeight()).toBe(height);
    state.files = state.files.map((f) => (f.id === 55 ? file(55, { mimeType: 'video/mp4', filename: 'clip.mp4', thumbnailMtime: 2 }) : f));
    await tick(THUMBNAIL_POLL_MS);
    expect(pages().slice(4)).toEqual(['0+50', '50+50']);
    await tick(THUMBNAIL_POLL_MS);
    expect(pages().slice(6)).toEqual(['0+50']);
    expect(gridHeight()).toBe(height);

    await tick(20 * THUMBNAIL_POLL_MS);
    expect(pages().slice(7)).toEqual(Array(THUMBNAIL_POLL_TRIES - 3).fill('0+50'));
  });

  it('a removed file leaves the search results and the browse list at once; a refused removal asks nothing', async () => {
    vi.useFakeTimers();
    let confirmAnswer = true;
    installShell({
      get_api_token: () => 'tok',
      'host:dialog:message': (args) => (args.buttons === 'okCancel' ? confirmAnswer : null),
    });
    await import('../../src/shell/hostDialog');
    const { server, pages } = library(
      Array.from({ length: 7 }, (_, i) => file(i + 1)),
      {
        'POST /api/search': () => json({ results: [1, 2, 3, 4, 5].map((id) => ({ fileId: id, filename: `IMG_${id}.png`, mimeType: 'image/png', thumbnailPath: `/t/${id}.png`, matchReasons: ['tag'] })), query: { limit: 50 } }),
        'POST /api/library/delete': () => json({}),
      },
    );
    page();
    await settle();
    fireEvent.change(screen.getByTestId('library-search-input'), { target: { value: 'cat' } });
    await tick(400);
    await settle();
    expect(screen.getByTestId('library-counter').textContent).toBe('5 results');
    const asked = () => server.count('POST /api/search') + pages().length;
    const before = asked();

    const remove = async (name: string) => {
      fireEvent.contextMenu(screen.getByRole('button', { name }));
      fireEvent.click(screen.getByRole('menuitem', { name: 'Remove' }));
      await settle();
    };
    await remove('IMG_2.png');
    expect(server.count('POST /api/library/delete')).toBe(1);
    expect(screen.queryByRole('button', { name: 'IMG_2.png' })).toBeNull();
    expect(screen.getByTestId('library-counter').textContent).toBe('4 results');
    confirmAnswer = false;
    await remove('IMG_3.png');
    expect(server.count('POST /api/library/delete')).toBe(1);
    expect(screen.getByRole('button', { name: 'IMG_3.png' })).toBeTruthy();
    expect(asked()).toBe(before);

    fireEvent.change(screen.getByTestId('library-search-input'), { target: { value: '' } });
    await settle();
    expect(screen.getByTestId('library-counter').textContent).toBe('7 files');
    const browsed = pages().length;
    confirmAnswer = true;
    await remove('IMG_1.png');
    expect(screen.getByTestId('library-counter').textContent).toBe('6 files');
    expect(screen.queryByRole('button', { name: 'IMG_1.png' })).toBeNull();
    expect(pages()).toHaveLength(browsed);
  });

  it('a screenshot correction the server refuses says so in the frame\'s notices, not in a box, and reloads nothing; one it takes reloads in place and retires the failure', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    mountNoticeFrame();
    const shell = installShell({ get_api_token: () => 'tok', 'host:dialog:message': () => null });
    await import('../../src/shell/hostDialog');
    const { server, pages } = library([file(1), file(2)], { 'POST /api/library/screenshot-classification': () => new Response('', { status: 500 }) });
    page();
    await settle();
    const loads = pages().length;
    const mark = async () => {
      fireEvent.contextMenu(screen.getByRole('button', { name: 'IMG_2.png' }));
      fireEvent.click(screen.getByRole('menuitem', { name: 'Mark as screenshot' }));
      await settle();
    };
    await mark();
    expect(shell.invoke.mock.calls.filter((c) => c[0] === 'host:dialog:message')).toEqual([]);
    expect(frameNotices()).toEqual([{ title: 'Correcting the screenshot marking', text: 'Correcting the screenshot marking failed: HTTP 500', failed: true }]);
    expect(pages()).toHaveLength(loads);
    server.set('POST /api/library/screenshot-classification', () => new Response(null, { status: 204 }));
    await mark();
    expect(pages()).toHaveLength(loads + 1);
    expect(frameNotices()).toEqual([]);
  });

  it('a list request that fails with an empty body reaches the error reporter and is said, not shown as an empty library', async () => {
    resetClientErrorReporterForTests();
    const { server } = library([file(1)]);
    server.set('GET /api/files', () => new Response('', { status: 500 }));
    page();
    await settle();
    const reports = server.requests('POST /api/client-error').map((c) => JSON.parse(String(c.body)) as Record<string, unknown>);
    expect(reports).toEqual([expect.objectContaining({ message: 'API error 500: ', source: 'unhandledrejection' })]);
    expect(screen.queryByTestId('library-empty')).toBeNull();
    expect(screen.getByTestId('library-read-error').textContent).toBe('Could not load: HTTP 500');
  });

  it('the duplicate review of a phone the page does not know names "the selected device", not its id', async () => {
    localStorage.setItem(BROWSE_PREFS_KEY, JSON.stringify({ deviceFilter: 'd-5f2c81a0', mediaFilter: 'any' }));
    library([file(1)], { 'POST /api/library/find-duplicates': () => json({ groups: [], scannedCount: 12 }) });
    page();
    await settle();
    fireEvent.click(screen.getByTestId('library-tools'));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Find Duplicates' }));
    await settle();
    expect(screen.getByTestId('find-duplicates-scope').textContent).toBe('Scanned 12 photos from the selected device');
  });

  it.each([
    ['near the bottom right corner, it opens on the other side of the pointer', 1000, 700, 300, '800px', '400px'],
    ['with room around the pointer, it opens at the pointer', 100, 120, 300, '100px', '120px'],
    ['taller than the room either side, it stays inside the window', 500, 200, 760, '500px', '4px'],
  ])('the context menu, %s', async (_name, x, y, height, left, top) => {
    // jsdom lays nothing out: the menu measures 200 px wide in a 1024 x 768 window.
    library([file(1)]);
    const real = Element.prototype.getBoundingClientRect;
    vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
      return this.getAttribute('role') === 'menu' ? ({ x: 0, y: 0, top: 0, left: 0, right: 200, bottom: height, width: 200, height } as DOMRect) : real.call(this);
    });
    page();
    await settle();
    expect([window.innerWidth, window.innerHeight]).toEqual([1024, 768]);
    fireEvent.contextMenu(screen.getByRole('button', { name: 'IMG_1.png' }), { clientX: x, clientY: y });
    const menu = screen.getByTestId('library-context-menu');
    expect([menu.style.left, menu.style.top]).toEqual([left, top]);
  });

  it('a grid that changes under the open lightbox keeps showing its file, and closes it for good when the file goes', async () => {
    vi.useFakeTimers();
    let found = [1, 2, 3];
    const { pages } = library(Array.from({ length: 9 }, (_, i) => file(i + 1)), {
      'POST /api/search': () => json({ results: found.map((id) => ({ fileId: id, filename: `IMG_${id}.png`, mimeType: 'image/png', thumbnailPath: null, matchReasons: [] })), query: { limit: 50 } }),
    });
    page(Lightbox);
    await settle();
    fireEvent.change(screen.getByTestId('library-search-input'), { target: { value: 'cat' } });
    await tick(400);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'IMG_3.png' }));
    await settle();
    expect(screen.getByTestId('stub-lightbox').getAttribute('data-id')).toBe('3');

    found = [3];
    fireEvent.click(screen.getByTestId('filter-image'));
    await settle();
    expect(screen.getByTestId('stub-lightbox').getAttribute('data-id')).toBe('3');

    found = [7, 8];
    fireEvent.click(screen.getByTestId('filter-video'));
    await settle();
    expect(screen.queryByTestId('stub-lightbox')).toBeNull();
    found = [1, 2, 3];
    fireEvent.click(screen.getByTestId('filter-any'));
    await settle();
    expect(screen.queryByTestId('stub-lightbox')).toBeNull();

    // Closed for real: back on the browse list, activity reloads it again.
    fireEvent.change(screen.getByTestId('library-search-input'), { target: { value: '' } });
    await tick(6_000);
    expect(screen.queryByTestId('stub-lightbox')).toBeNull();
    const loads = pages().length;
    act(() => dispatchServerEvent('file:ready', { fileId: 9 }));
    await settle();
    expect(pages()).toHaveLength(loads + 1);
  });
});

describe('more files that could not be loaded', () => {
  const hit = (id: number) => ({ fileId: id, filename: `IMG_${id}.png`, mimeType: 'image/png', thumbnailPath: null, matchReasons: [] });
  const searchLimit = (req: RecordedFetch) => (JSON.parse(String(req.body)) as { limit?: number }).limit ?? 50;
  // Which requests ask for more than the first page, by route.
  const asksMore: Record<string, (req: RecordedFetch) => boolean> = {
    'GET /api/files': (req) => Number(paramsOf(req).get('offset')) > 0,
    'POST /api/search': (req) => searchLimit(req) > 50,
  };

  // As the browser does: a sentinel in view is reported as soon as it is observed.
  class InViewObserver {
    constructor(private cb: IntersectionObserverCallback) {}
    observe(el: Element) {
      queueMicrotask(() => !this.gone && this.cb([{ isIntersecting: true, target: el } as unknown as IntersectionObserverEntry], this as unknown as IntersectionObserver));
    }
    gone = false;
    disconnect() {
      this.gone = true;
    }
  }

  it.each([
    ['the next page of the library', 'GET /api/files', ''],
    ['more search results', 'POST /api/search', 'cat'],
  ])('%s: a refusal stops the asking, is said, and Try again asks once more', async (_name, route, query) => {
    vi.useFakeTimers();
    vi.stubGlobal('IntersectionObserver', InViewObserver);
    const all = Array.from({ length: 80 }, (_, i) => file(i + 1, { thumbnailPath: null, thumbnailMtime: null }));
    const { server } = library(all, {
      'POST /api/search': (req) => {
        const limit = searchLimit(req);
        return json({ results: all.slice(0, limit).map((f) => hit(f.id)), query: { limit }, hasMore: limit < 80 });
      },
    });
    let refuse = true;
    const answer = server.routes[route]!;
    server.set(route, (req) => (refuse && asksMore[route]!(req) ? new Response('{"error":"database is locked"}', { status: 500 }) : answer(req)));
    const asksForMore = () => server.requests(route).filter(asksMore[route]!).length;
    render(
      <MemoryRouter>
        <LibraryPage />
      </MemoryRouter>,
    );
    await settle();
    if (query) {
      fireEvent.change(screen.getByTestId('library-search-input'), { target: { value: query } });
      await tick(400);
      await settle();
    }
    const counter = screen.getByTestId('library-counter').textContent;
    await tick(10_000);
    expect(asksForMore()).toBe(1);
    expect(screen.getByTestId('load-more-failed').textContent).toContain('More files could not be loaded: database is locked');
    expect(screen.queryByTestId('load-more-sentinel')).toBeNull();
    expect(screen.getByTestId('library-counter').textContent).toBe(counter);

    refuse = false;
    fireEvent.click(screen.getByTestId('load-more-retry'));
    await settle();
    await tick(1_000);
    expect(asksForMore()).toBe(2);
    expect(screen.queryByTestId('load-more-failed')).toBeNull();
    expect(screen.getByTestId('library-counter').textContent).toBe(query ? '80 results' : '80 files');
  });
});

describe('a lightbox player that fails says why in the window\'s language', () => {
  afterEach(() => i18n.changeLanguage('en'));
  const failWith = (el: HTMLMediaElement, code: number) => {
    Object.defineProperty(el, 'error', { value: { code, message: 'MEDIA_ELEMENT_ERROR: Format error' } });
    fireEvent.error(el);
  };
  const mediaAnswer = (status: number, body: string) => (req: RecordedFetch) =>
    pathOf(req) === '/api/system/capabilities' ? json({ totalMemoryGB: 16 }) : status === 200 ? new Response(new Blob([new Uint8Array(8)]), { status }) : new Response(body, { status });

  it.each([
    ['en', 500, '{"error":"disk read failed"}', 'Failed to load video: disk read failed'],
    ['en', 502, '<html><body>Bad gateway</body></html>', 'Failed to load video: HTTP 502'],
    ['zh-CN', 500, '{"error":"disk read failed"}', '视频加载失败：disk read failed'],
  ])('%s: a video the server refuses (%i) gives its reason', async (lng, status, body, text) => {
    await i18n.changeLanguage(lng);
    stubFetch(mediaAnswer(status, body));
    render(<VideoPlayer file={{ id: 4, filename: 'v.mp4', mimeType: 'video/mp4', sizeBytes: 1_000 }} />);
    await settle();
    expect(screen.getByRole('alert').textContent).toBe(text);
  });

  it.each([
    ['en', 4, 'Playback failed: This file\'s format cannot be played here.'],
    ['en', 3, 'Playback failed: The file could not be decoded; it may be damaged.'],
    ['zh-TW', 4, '播放失敗：此處無法播放該檔案的格式。'],
  ])('%s: a video that cannot be played (code %i) is said in plain words', async (lng, code, text) => {
    await i18n.changeLanguage(lng);
    stubFetch(mediaAnswer(200, ''));
    render(<VideoPlayer file={{ id: 4, filename: 'v.mp4', mimeType: 'video/mp4', sizeBytes: 1_000 }} testId="v" />);
    await settle();
    failWith(screen.getByTestId('v') as HTMLVideoElement, code);
    await settle();
    expect(screen.getByRole('alert').textContent).toBe(text);
  });

  it.each([
    ['en', 500, '{"error":"the file is missing from its folder"}', 'Could not load the recording: the file is missing from its folder'],
    ['en', 200, '', 'Playback failed: This file\'s format cannot be played here.'],
    ['zh-CN', 404, '{"error":"no file 9"}', '无法加载录音：no file 9'],
  ])('%s: audio that fails with the server answering %i says why', async (lng, status, body, text) => {
    await i18n.changeLanguage(lng);
    const { calls } = stubFetch(mediaAnswer(status, body));
    const view = render(<AudioPlayer file={{ id: 9, mimeType: 'audio/mpeg' }} />);
    failWith(view.container.querySelector('audio')!, 4);
    await settle();
    expect(screen.getByRole('alert').textContent).toBe(text);
    expect(calls.filter((c) => pathOf(c) === '/api/media/9')).toHaveLength(1);
  });
});

describe('a file is shown as its kind, never as a photo when it is not one', () => {
  const screenshotEntries = ['Mark as screenshot', 'Not a screenshot'];
  it.each([
    { kind: 'photo', mimeType: 'image/jpeg', filename: 'IMG_1.jpg', glyph: 'picture', details: ['Photo details', 'Loading photo details…'], screenshots: screenshotEntries },
    { kind: 'video', mimeType: 'video/mp4', filename: 'CLIP_1.mp4', glyph: null, details: ['File details', 'Loading file details…'], screenshots: screenshotEntries },
    { kind: 'audio', mimeType: 'audio/mpeg', filename: 'MEMO_1.mp3', glyph: 'audio', details: ['File details', 'Loading file details…'], screenshots: [] },
  ])('$kind: its glyph without a picture, the title of its details and its menu', async ({ mimeType, filename, glyph, details, screenshots }) => {
    const shown = { id: 1, filename, mimeType, thumbnailPath: null };
    library([file(1, shown)], { 'GET /api/files/1/metadata': () => new Promise<Response>(() => {}) });
    const glyphOf = (el: Element | null | undefined) => el?.querySelector('[data-glyph]')?.getAttribute('data-glyph') ?? null;
    const view = render(
      <MemoryRouter>
        <LibraryPage />
        <ThumbnailChip id={1} filename={filename} />
        <RecentFilesSection files={[toRecentFile({ ...shown, thumbAvailable: false })!]} window="24h" devices={[]} syncing={false} />
        <FileDetailsPanel fileId={1} kind={mediaKind(shown)} />
      </MemoryRouter>,
    );
    // The chip's thumbnail has not come yet.
    const chip = glyphOf(screen.getByTestId('thumbnail-chip'));
    await settle();
    expect([glyphOf(screen.getByTestId('tile-placeholder')), chip, glyphOf(screen.getByTestId('recent-tile'))]).toEqual([glyph, glyph, glyph]);

    fireEvent.click(screen.getByTestId('file-details-toggle'));
    expect([screen.getByTestId('file-details-panel').getAttribute('aria-label'), within(screen.getByTestId('file-details-panel')).getByRole('status').textContent]).toEqual(details);

    fireEvent.contextMenu(screen.getAllByRole('button', { name: filename })[0]!);
    const entries = within(screen.getByTestId('library-context-menu')).getAllByRole('menuitem').map((m) => m.textContent);
    expect(entries.filter((e) => screenshotEntries.includes(e!))).toEqual(screenshots);
    view.unmount();
  });
});
