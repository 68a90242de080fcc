import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import i18n from '../../src/i18n';
import { resetApiClientForTests } from '../../src/api/client';
import type { LiveMapHandle } from '../../src/features/map/liveMap';
import { MapPage } from '../../src/features/map/MapPage';
// Loaded up front, so that the page's lazy export dialog only waits for a render.
import '../../src/features/export/ExportDialogMount';
import type { MapExportDialogMountProps } from '../../src/features/export/ExportDialogMount';
import type { SelectionToolbarProps } from '../../src/features/export/SelectionToolbar';
import { json, neverAnswers, restoreTestEnv, routeServer, settle, stubObjectUrls, tick, type Handler, type RecordedFetch, frameNotices, mountNoticeFrame } from './helpers';
import { clearStandIns, standIn } from './standIns';

vi.mock('../../src/features/export/ExportDialogMount', async (importOriginal) => {
  const { switchable } = await import('./standIns');
  return switchable(await importOriginal<typeof import('../../src/features/export/ExportDialogMount')>(), ['MapExportDialogMount']);
});
vi.mock('../../src/features/export/SelectionToolbar', async (importOriginal) => {
  const { switchable } = await import('./standIns');
  return switchable(await importOriginal<typeof import('../../src/features/export/SelectionToolbar')>(), ['SelectionToolbar']);
});

const dialogs = vi.hoisted(() => ({ confirm: vi.fn(), error: vi.fn() }));
vi.mock('../../src/shell/nativeDialog', () => ({ nativeConfirm: dialogs.confirm, nativeErrorMessage: dialogs.error }));

interface FakeMap extends LiveMapHandle {
  bounds: unknown;
  fail(e: Error): void;
  removed: boolean;
}
const live = vi.hoisted(() => ({ create: vi.fn(), maps: [] as unknown[] }));
vi.mock('../../src/features/map/liveMap', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../src/features/map/liveMap')>()),
  createLiveMap: live.create,
}));

function fakeMap(bounds: unknown): FakeMap {
  const failures = new Set<(e: Error) => void>();
  const m: FakeMap = {
    bounds,
    removed: false,
    remove: vi.fn(() => {
      m.removed = true;
    }),
    project: (lon, lat) => ({ left: lon * 10, top: -lat * 10 }),
    onMove: () => () => {},
    onResize: () => () => {},
    fit: vi.fn(),
    focus: vi.fn(),
    onFailure: (fn) => {
      failures.add(fn);
      return () => failures.delete(fn);
    },
    fail: (e) => failures.forEach((fn) => fn(e)),
  };
  return m;
}

const pathOf = (c: RecordedFetch) => new URL(c.url).pathname;
const queryOf = (c: RecordedFetch) => new URL(c.url).searchParams;

const PARIS = { id: 'fr', displayName: 'Paris, France', displayTitle: 'Paris', fileCount: 2, city: 'Paris', countryCode: 'FR', coverFileId: 2, earliestTakenAt: 1712909730, latestTakenAt: 1712944931 };
const PARIS_CLUSTER = { lat: 48.8566, lon: 2.3522, count: 2, label: 'Paris, France', displayTitle: 'Paris', placeId: 'fr', coverFileId: 2 };
const SPOT = { lat: 35.3606, lon: 138.7274, count: 1, coverFileId: 4 };
const fileRec = (id: number, extra: Record<string, unknown> = {}) => ({ id, filename: `IMG_${id}.png`, mimeType: 'image/png', takenAt: 1712909730 + id, thumbUrl: `/api/thumbnail/${id}`, ...extra });

function mapServer(routes: Record<string, Handler> = {}) {
  const defaults: Record<string, Handler> = {
    'GET /api/map/places': () => json({ places: [PARIS] }),
    'GET /api/map/summary': () => json({ geotaggedCount: 3 }),
    'GET /api/map/clusters': () => json({ clusters: [PARIS_CLUSTER, SPOT] }),
    'GET /api/map/places/fr/files': () => json({ files: [fileRec(1), fileRec(2)] }),
    'GET /api/map/cluster-files': () => json({ files: [fileRec(4)] }),
    'GET /api/map/city-names': () => json({ ready: false, phase: 'idle' }),
  };
  return routeServer(
    { ...defaults, ...routes },
    { fallback: (req) => (pathOf(req).startsWith('/api/thumbnail/') ? new Response(new Blob([new Uint8Array([1])]), { status: 200 }) : json({ ok: true })) },
  );
}

const rowsText = () => screen.queryAllByRole('button').filter((b) => b.getAttribute('data-place-row') === 'true').map((b) => b.textContent);
const markers = () => screen.queryAllByTestId('map-marker');

beforeEach(async () => {
  localStorage.clear();
  resetApiClientForTests();
  live.create.mockReset();
  live.create.mockImplementation(async (_el: HTMLElement, bounds: unknown) => fakeMap(bounds));
  dialogs.confirm.mockReset();
  dialogs.error.mockReset();
  stubObjectUrls();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  await i18n.changeLanguage('en');
  clearStandIns();
});

afterEach(restoreTestEnv);

describe('loading', () => {
  it('asks for stored names first, then looked-up ones, and draws the world with its markers', async () => {
    const server = mapServer();
    render(<MapPage />);
    expect(screen.getByRole('status').textContent).toContain('Loading places…');
    await settle();
    const places = server.requests('GET /api/map/places').map((c) => queryOf(c).toString());
    expect(places).toEqual(['lang=en&lookup=stored', 'lang=en']);
    const clusters = server.requests('GET /api/map/clusters').map((c) => new URL(c.url).search);
    expect(clusters).toEqual([
      '?west=-180&south=-90&east=180&north=90&zoom=2&lang=en&lookup=stored',
      '?west=-180&south=-90&east=180&north=90&zoom=2&lang=en',
    ]);
    expect(screen.getByText('3 geotagged files')).toBeTruthy();
    expect(rowsText()).toEqual([expect.stringContaining('Paris'), expect.stringContaining('35.3606° N, 138.7274° E')]);
    expect(markers().map((m) => m.textContent)).toEqual(['2', '1']);
    expect(screen.getByTestId('world-land').querySelectorAll('path').length).toBeGreaterThan(100);
    expect(screen.getAllByTestId('grid-line')).toHaveLength(16);
    // Markers on the world view carry no names.
    expect(screen.queryAllByTestId('marker-label')).toHaveLength(0);
  });

  it('a failed first load shows the error, neither a count of 0 nor the empty state, and asks nothing more', async () => {
    const server = mapServer({ 'GET /api/map/summary': () => new Response('database locked', { status: 500 }) });
    render(<MapPage />);
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('Could not load the map: database locked');
    expect(screen.queryByTestId('map-empty')).toBeNull();
    expect(screen.queryByText('0 geotagged files')).toBeNull();
    expect(server.requests('GET /api/map/places')).toHaveLength(1);
    expect(console.error).toHaveBeenCalledWith('[map] load failed', expect.anything());
  });

  it('a network failure without a message shows the page’s own text', async () => {
    mapServer({ 'GET /api/map/places': () => Promise.reject(new Error('')) });
    render(<MapPage />);
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('Could not load the map: Request failed');
  });

  it('a failed lookup keeps the stored answer and shows the error', async () => {
    mapServer({
      'GET /api/map/places': (req) => (queryOf(req).get('lookup') === 'stored' ? json({ places: [PARIS] }) : new Response('lookup down', { status: 502 })),
    });
    render(<MapPage />);
    await settle();
    expect(rowsText()).toHaveLength(2);
    expect(screen.getByRole('alert').textContent).toBe('Could not load the map: lookup down');
    expect(console.error).toHaveBeenCalledWith('[map] place labels failed', expect.anything());
  });

  it('with clusters close together the map is local: names beside the markers, a grid and no land', async () => {
    mapServer({ 'GET /api/map/clusters': () => json({ clusters: [PARIS_CLUSTER, { lat: 48.9, lon: 2.4, count: 1 }] }) });
    render(<MapPage />);
    await settle();
    expect(screen.queryByTestId('world-land')).toBeNull();
    expect(screen.getAllByTestId('marker-label').map((l) => l.textContent)).toEqual(['Paris']);
    expect(screen.getAllByTestId('grid-line').length).toBeGreaterThan(0);
  });
});

describe('selection', () => {
  it('a place row opens its photos; the sidebar’s reset event closes the grid without reloading', async () => {
    const server = mapServer();
    render(<MapPage />);
    await settle();
    fireEvent.click(screen.getAllByRole('button').find((b) => b.getAttribute('data-place-row') === 'true')!);
    await settle();
    const req = server.requests('GET /api/map/places/fr/files')[0];
    expect(Object.fromEntries(queryOf(req))).toEqual({ limit: '200', offset: '0', lang: 'en', label: 'Paris, France' });
    expect(screen.getByTestId('photo-grid-title').textContent).toBe('Paris');
    expect(screen.getAllByTestId('map-photo-tile').map((t) => t.getAttribute('aria-label'))).toEqual(['IMG_2.png', 'IMG_1.png']);
    // Focused on the place: the land goes, the marker gets its name.
    expect(screen.queryByTestId('world-land')).toBeNull();
    expect(markers()[0].getAttribute('aria-pressed')).toBe('true');
    const loads = server.requests('GET /api/map/places').length;
    act(() => {
      window.dispatchEvent(new Event('tovrin-map-reset'));
    });
    expect(screen.queryByTestId('photo-grid')).toBeNull();
    expect(screen.getByTestId('world-land')).toBeTruthy();
    await settle();
    expect(server.requests('GET /api/map/places')).toHaveLength(loads);
  });

  it('the title that closes an open place hands the focus to that place\'s row', async () => {
    const LYON = { ...PARIS, id: 'ly', displayName: 'Lyon, France', displayTitle: 'Lyon', city: 'Lyon' };
    mapServer({ 'GET /api/map/places': () => json({ places: [PARIS, LYON] }), 'GET /api/map/places/ly/files': () => json({ files: [fileRec(5)] }) });
    render(<MapPage />);
    await settle();
    const rows = () => screen.getAllByRole('button').filter((b) => b.getAttribute('data-place-row') === 'true');
    // Not the first row: the focus must find the one that was open.
    const open = rows()[1]!;
    fireEvent.click(open);
    await settle();
    const title = screen.getByTestId('map-title');
    title.focus();
    fireEvent.click(title);
    await settle();
    expect(screen.queryByTestId('photo-grid')).toBeNull();
    expect(document.activeElement).toBe(rows().find((r) => r.textContent === open.textContent));
  });

  it('a place whose photo list comes back empty says so under its header', async () => {
    mapServer({ 'GET /api/map/places/fr/files': () => json({ files: [] }) });
    render(<MapPage />);
    await settle();
    fireEvent.click(screen.getAllByRole('button').find((b) => b.getAttribute('data-place-row') === 'true')!);
    await settle();
    expect(screen.getByTestId('photo-grid-title').textContent).toBe('Paris');
    expect(screen.getByTestId('photo-grid-empty').textContent).toBe('No geotagged files');
  });

  it('a slow answer for an earlier selection never fills the grid of a later one', async () => {
    let answerParis: (r: Response) => void = () => {};
    mapServer({ 'GET /api/map/places/fr/files': () => new Promise<Response>((r) => (answerParis = r)) });
    render(<MapPage />);
    await settle();
    fireEvent.click(markers()[0]);
    await settle();
    fireEvent.click(markers()[1]);
    await settle();
    answerParis(json({ files: [fileRec(1)] }));
    await settle();
    expect(screen.getAllByTestId('map-photo-tile').map((t) => t.getAttribute('aria-label'))).toEqual(['IMG_4.png']);
    expect(screen.getByTestId('photo-grid-title').textContent).toBe('1 geotagged photo');
  });

  it('without the cluster-files route the photos are found among the geo files by position', async () => {
    const server = mapServer({
      'GET /api/map/cluster-files': () => new Response('not found', { status: 404 }),
      'GET /api/geo-files': (req) =>
        queryOf(req).get('offset') === '0'
          ? json({ files: [fileRec(4, { lat: 35.360604, lon: 138.727399 }), fileRec(5, { lat: 35.3607, lon: 138.7274 })], total: 3 })
          : json({ files: [fileRec(6, { lat: 35.3606, lon: 138.7274, thumbUrl: undefined })], total: 3 }),
    });
    render(<MapPage />);
    await settle();
    fireEvent.click(markers()[1]);
    await settle();
    expect(server.requests('GET /api/geo-files').map((c) => queryOf(c).get('offset'))).toEqual(['0', '2']);
    expect(screen.getAllByTestId('map-photo-tile').map((t) => t.getAttribute('aria-label'))).toEqual(['IMG_6.png', 'IMG_4.png']);
    expect(console.warn).toHaveBeenCalledWith('[map] cluster file route missing');
  });

  it('a place with exactly 200 photos offers more; an empty second page ends it', async () => {
    const page = Array.from({ length: 200 }, (_, i) => fileRec(i + 1));
    const server = mapServer({
      'GET /api/map/places': () => json({ places: [{ ...PARIS, fileCount: 200 }] }),
      'GET /api/map/places/fr/files': (req) => json({ files: queryOf(req).get('offset') === '0' ? page : [] }),
    });
    render(<MapPage />);
    await settle();
    fireEvent.click(markers()[0]);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Load more' }));
    await settle();
    expect(server.requests('GET /api/map/places/fr/files').map((c) => queryOf(c).get('offset'))).toEqual(['0', '200']);
    expect(screen.queryByRole('button', { name: /Load more/ })).toBeNull();
  });

  it('two quick clicks on Load more ask for the next page once', async () => {
    let answer: (r: Response) => void = () => {};
    const first = Array.from({ length: 200 }, (_, i) => fileRec(i + 1));
    const second = Array.from({ length: 200 }, (_, i) => fileRec(i + 201));
    const server = mapServer({
      'GET /api/map/places': () => json({ places: [{ ...PARIS, fileCount: 400 }] }),
      'GET /api/map/places/fr/files': (req) => (queryOf(req).get('offset') === '0' ? json({ files: first }) : new Promise<Response>((r) => (answer = r))),
    });
    render(<MapPage />);
    await settle();
    fireEvent.click(markers()[0]);
    await settle();
    const more = screen.getByRole('button', { name: 'Load more (200 remaining)' });
    fireEvent.click(more);
    fireEvent.click(more);
    await settle();
    const offsets = () => server.requests('GET /api/map/places/fr/files').map((c) => queryOf(c).get('offset'));
    expect(offsets()).toEqual(['0', '200']);
    expect((more as HTMLButtonElement).disabled).toBe(true);
    answer(json({ files: second }));
    await settle();
    expect(offsets()).toEqual(['0', '200']);
    const tiles = screen.getAllByTestId('map-photo-tile').map((t) => t.getAttribute('aria-label'));
    expect(tiles).toHaveLength(400);
    expect(new Set(tiles).size).toBe(400);
  });

  it('the order selector asks again for the oldest first', async () => {
    const server = mapServer();
    render(<MapPage />);
    await settle();
    fireEvent.click(markers()[0]);
    await settle();
    fireEvent.change(screen.getByLabelText('Photo order'), { target: { value: 'oldest' } });
    await settle();
    expect(server.requests('GET /api/map/places/fr/files').map((c) => queryOf(c).get('order'))).toEqual([null, 'oldest']);
    expect(screen.getAllByTestId('map-photo-tile').map((t) => t.getAttribute('aria-label'))).toEqual(['IMG_1.png', 'IMG_2.png']);
  });

  it('a failed photo list shows the error; the page stays usable', async () => {
    mapServer({ 'GET /api/map/places/fr/files': () => new Response('gone', { status: 500 }) });
    render(<MapPage />);
    await settle();
    fireEvent.click(markers()[0]);
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('Could not load the map: gone');
    fireEvent.click(markers()[1]);
    await settle();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getAllByTestId('map-photo-tile')).toHaveLength(1);
  });
});

describe('errors without text of their own', () => {
  const empty500 = () => new Response('', { status: 500 });
  const page = Array.from({ length: 200 }, (_, i) => fileRec(i + 1));
  /** A full first page of the place, then failures with an empty body. */
  const pageThenFail = (): Handler => {
    let calls = 0;
    return () => (calls++ === 0 ? json({ files: page }) : empty500());
  };
  const openParis = async () => {
    fireEvent.click(markers()[0]);
    await settle();
  };
  const clickThen = (name: string | RegExp) => async () => {
    await openParis();
    fireEvent.click(screen.getByRole('button', { name }));
    await settle();
  };
  // Each case: the routes that fail with an empty body, and what the user does once the page has loaded.
  // The line says what failed in the page's words, then the status: a save is not a load.
  const expected: Record<string, string> = { 'cover save': 'Could not save: HTTP 500' };
  it.each<[string, () => Record<string, Handler>, () => Promise<void>]>([
    ['summary', () => ({ 'GET /api/map/summary': empty500 }), async () => {}],
    ['photo list', () => ({ 'GET /api/map/places/fr/files': empty500 }), openParis],
    [
      'cover save',
      () => ({ 'POST /api/map/places/fr/cover': empty500 }),
      async () => {
        await clickThen('Change cover photo')();
        fireEvent.click(screen.getByRole('button', { name: 'IMG_1.png' }));
        await settle();
      },
    ],
    ['Load more', () => ({ 'GET /api/map/places/fr/files': pageThenFail() }), clickThen(/Load more/)],
    ['export', () => ({ 'GET /api/map/places/fr/files': pageThenFail() }), clickThen('Export')],
  ])('a failed %s shows the page’s own text', async (name, routes, userSteps) => {
    standIn('MapExportDialogMount', () => <div data-testid="stub-export" />);
    mapServer(routes());
    render(<MapPage />);
    await settle();
    await userSteps();
    expect(screen.getByTestId('map-error').textContent).toBe(expected[name] ?? 'Could not load the map: HTTP 500');
    expect(screen.queryByTestId('stub-export')).toBeNull();
  });
});

describe('list and viewer', () => {
  it('the sort menu regroups the list and remembers the choice', async () => {
    mapServer({ 'GET /api/map/clusters': () => json({ clusters: [PARIS_CLUSTER, SPOT, { lat: 40, lon: 10, count: 5, label: 'Rome, Italy', countryCode: 'IT', city: 'Rome' }] }) });
    render(<MapPage />);
    await settle();
    expect(rowsText().map((r) => r!.slice(0, 4))).toEqual(['Rome', 'Pari', '35.3']);
    fireEvent.click(screen.getByRole('button', { name: 'Sort' }));
    fireEvent.click(screen.getByRole('menuitemcheckbox', { name: 'Country/Region' }));
    expect(localStorage.getItem('tovrin.places.listSort')).toBe('country');
    expect(screen.queryByRole('menu')).toBeNull();
    expect(screen.getAllByRole('heading', { level: 2 }).map((h) => h.textContent)).toEqual(['France', 'Italy', 'No city name']);
    cleanup();
    render(<MapPage />);
    await settle();
    expect(screen.getByRole('button', { name: 'Sort' }).textContent).toBe('Sort: Country/Region');
  });

  it('the viewer steps through the photos in month order and closes with Escape', async () => {
    mapServer();
    render(<MapPage />);
    await settle();
    fireEvent.click(markers()[0]);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'IMG_2.png' }));
    const info = () => screen.getByTestId('map-file-info').textContent;
    expect(info()).toContain('IMG_2.png');
    expect(screen.getByRole('button', { name: 'Previous' }).getAttribute('aria-disabled')).toBe('true');
    fireEvent.click(screen.getByRole('button', { name: 'Previous' }));
    expect(info()).toContain('IMG_2.png');
    fireEvent.keyDown(window, { key: 'ArrowRight' });
    expect(info()).toContain('IMG_1.png');
    expect(screen.getByRole('button', { name: 'Next' }).getAttribute('aria-disabled')).toBe('true');
    fireEvent.keyDown(window, { key: 'ArrowRight' });
    fireEvent.click(screen.getByRole('button', { name: 'Next' }));
    expect(info()).toContain('IMG_1.png');
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByTestId('map-file-viewer')).toBeNull();
  });
});

describe('export', () => {
  const exported: MapExportDialogMountProps[] = [];
  beforeEach(() => {
    exported.length = 0;
    standIn('MapExportDialogMount', (props: MapExportDialogMountProps) => {
      exported.push(props);
      return <div data-testid="stub-export">{props.fileIds.join(',')}</div>;
    });
    standIn('SelectionToolbar', ({ actions }: SelectionToolbarProps) => (
      <button type="button" onClick={actions[0].onClick}>
        {actions[0].label}
      </button>
    ));
  });

  it('Export reads every page of the selection; Export selected takes the chosen photos', async () => {
    const first = Array.from({ length: 200 }, (_, i) => fileRec(i + 10));
    const server = mapServer({
      'GET /api/map/places/fr/files': (req) => json({ files: queryOf(req).get('offset') === '0' ? first : [fileRec(1, { mimeType: undefined })] }),
    });
    render(<MapPage />);
    await settle();
    fireEvent.click(markers()[0]);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Export' }));
    await settle();
    expect(server.requests('GET /api/map/places/fr/files').map((c) => queryOf(c).get('offset'))).toEqual(['0', '0', '200']);
    const all = exported.at(-1)!;
    expect(all.source).toBe('library');
    expect(all.fileIds).toHaveLength(201);
    expect(all.files.at(-1)).toEqual({ id: 1, filename: 'IMG_1.png', takenAt: 1712909731, ingestedAt: null });
    cleanup();

    render(<MapPage />);
    await settle();
    fireEvent.click(markers()[0]);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Select' }));
    fireEvent.click(screen.getByRole('button', { name: 'IMG_12.png' }));
    fireEvent.click(screen.getByRole('button', { name: 'Export selected' }));
    expect(exported.at(-1)!.fileIds).toEqual([12]);
    expect(exported.at(-1)!.files[0]).toMatchObject({ id: 12, mimeType: 'image/png' });
  });
});

describe('covers', () => {
  it('cover mode posts the chosen photo and shows it as the place’s badge', async () => {
    const server = mapServer();
    render(<MapPage />);
    await settle();
    fireEvent.click(markers()[0]);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Change cover photo' }));
    expect(screen.getByText('Choose a photo for this city.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'IMG_1.png' }));
    await settle();
    const post = server.requests('POST /api/map/places/fr/cover')[0];
    expect(JSON.parse(String(post.body))).toEqual({ fileId: 1 });
    expect(post.headers.get('Content-Type')).toBe('application/json');
    expect(screen.queryByText('Choose a photo for this city.')).toBeNull();
    expect(screen.getByRole('button', { name: 'IMG_1.png' }).className).toContain('ring-2');
  });

  it('choosing the current cover posts nothing; a refused cover shows the server’s text', async () => {
    const server = mapServer({ 'POST /api/map/places/fr/cover': () => new Response('not in place', { status: 400 }) });
    render(<MapPage />);
    await settle();
    fireEvent.click(markers()[0]);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Change cover photo' }));
    fireEvent.click(screen.getByRole('button', { name: 'IMG_2.png' }));
    await settle();
    expect(server.requests('POST /api/map/places/fr/cover')).toHaveLength(0);
    fireEvent.click(screen.getByRole('button', { name: 'Change cover photo' }));
    fireEvent.click(screen.getByRole('button', { name: 'IMG_1.png' }));
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('Could not save: not in place');
  });

  it('Set as cover starts selection, then takes the one selected photo', async () => {
    const server = mapServer();
    render(<MapPage />);
    await settle();
    fireEvent.click(markers()[0]);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Set as cover' }));
    fireEvent.click(screen.getByRole('button', { name: 'IMG_1.png' }));
    expect(screen.getByRole('button', { name: 'IMG_1.png' }).getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(screen.getByRole('button', { name: 'Set as cover' }));
    await settle();
    expect(server.requests('POST /api/map/places/fr/cover').map((c) => JSON.parse(String(c.body)))).toEqual([{ fileId: 1 }]);
    expect(screen.getByRole('button', { name: 'IMG_1.png' }).getAttribute('aria-pressed')).toBeNull();
  });
});

describe('live map', () => {
  const sw = () => screen.getByTestId('live-map-switch');

  it('the first switch asks; Allow stores the choice and a later visit starts it without asking', async () => {
    mapServer();
    dialogs.confirm.mockResolvedValue(true);
    const first = render(<MapPage />);
    await settle();
    await act(async () => {
      fireEvent.click(sw());
    });
    await settle();
    expect(dialogs.confirm).toHaveBeenCalledWith(expect.stringContaining('Live map only downloads the street map'), { title: 'Live map', okLabel: 'Allow', cancelLabel: 'Cancel' });
    expect(localStorage.getItem('tovrin.map.liveChoice')).toBe('on');
    expect(sw().textContent).toBe('Live map is on');
    expect(screen.getByTestId('live-map')).toBeTruthy();
    expect(screen.queryByTestId('world-land')).toBeNull();
    expect(live.create).toHaveBeenCalledTimes(1);
    // The world overview makes the map without bounds.
    expect(live.create.mock.calls[0][1]).toBeNull();
    first.unmount();

    render(<MapPage />);
    await settle();
    expect(dialogs.confirm).toHaveBeenCalledTimes(1);
    expect(sw().getAttribute('aria-pressed')).toBe('true');
    expect(live.create).toHaveBeenCalledTimes(2);
    // Markers follow the live projection.
    expect(markers()[0].parentElement!.style.left).toBe('23.522px');

    await act(async () => {
      fireEvent.click(sw());
    });
    expect(localStorage.getItem('tovrin.map.liveChoice')).toBe('off');
    const made = (await live.create.mock.results[1].value) as FakeMap;
    expect(made.removed).toBe(true);
    await act(async () => {
      fireEvent.click(sw());
    });
    await settle();
    expect(dialogs.confirm).toHaveBeenCalledTimes(1);
    expect(sw().getAttribute('aria-pressed')).toBe('true');
  });

  it('Cancel leaves the map offline and stores nothing; a dialog that fails is reported', async () => {
    mapServer();
    render(<MapPage />);
    await settle();
    dialogs.confirm.mockResolvedValueOnce(false);
    await act(async () => {
      fireEvent.click(sw());
    });
    expect(localStorage.getItem('tovrin.map.liveChoice')).toBeNull();
    expect(live.create).not.toHaveBeenCalled();
    dialogs.confirm.mockRejectedValueOnce(new Error('no dialog'));
    await act(async () => {
      fireEvent.click(sw());
    });
    await settle();
    expect(dialogs.error).toHaveBeenCalledWith(expect.any(Error), 'Could not load the map.');
    expect(sw().getAttribute('aria-pressed')).toBe('false');
  });

  it('a map that cannot be made, or fails later, falls back to the offline map with a notice', async () => {
    localStorage.setItem('tovrin.map.liveChoice', 'on');
    mapServer();
    live.create.mockRejectedValueOnce(new Error('Worker failed'));
    render(<MapPage />);
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('Streets are unavailable.');
    expect(screen.getByTestId('world-land')).toBeTruthy();
    expect(sw().getAttribute('aria-pressed')).toBe('false');

    await act(async () => {
      fireEvent.click(sw());
    });
    await settle();
    expect(screen.queryByRole('alert')).toBeNull();
    const made = (await live.create.mock.results[1].value) as FakeMap;
    act(() => made.fail(new Error('style /styles/ failed')));
    expect(screen.getByRole('alert').textContent).toBe('Streets are unavailable.');
    expect(made.removed).toBe(true);
  });

  it('switching off a map whose making never finishes ends it; switching on again starts one fresh', async () => {
    localStorage.setItem('tovrin.map.liveChoice', 'on');
    mapServer();
    const signals: AbortSignal[] = [];
    live.create.mockImplementation((_el: HTMLElement, _b: unknown, signal: AbortSignal) => {
      signals.push(signal);
      return new Promise(() => {});
    });
    render(<MapPage />);
    await settle();
    for (let i = 0; i < 3; i++) {
      await act(async () => {
        fireEvent.click(sw());
      });
      expect(sw().getAttribute('aria-pressed')).toBe('false');
      await act(async () => {
        fireEvent.click(sw());
      });
      await settle();
    }
    expect(signals).toHaveLength(4);
    expect(signals.map((s) => s.aborted)).toEqual([true, true, true, false]);
  });

  it('a map whose making ends only after the switch went off is removed and never shown', async () => {
    localStorage.setItem('tovrin.map.liveChoice', 'on');
    mapServer();
    let finish!: () => void;
    const late = fakeMap(null);
    // Harsher than the real one: it answers even after its signal aborted.
    live.create.mockImplementationOnce(() => new Promise((resolve) => (finish = () => resolve(late))));
    render(<MapPage />);
    await settle();
    await act(async () => {
      fireEvent.click(sw());
    });
    expect(sw().getAttribute('aria-pressed')).toBe('false');
    await act(async () => {
      finish();
    });
    await settle();
    expect(late.removed).toBe(true);
    expect(late.fit).not.toHaveBeenCalled();
    expect(screen.getByTestId('world-land')).toBeTruthy();
  });

  it('a local overview makes the map with its bounds; a selection focuses it', async () => {
    localStorage.setItem('tovrin.map.liveChoice', 'on');
    mapServer({ 'GET /api/map/clusters': () => json({ clusters: [PARIS_CLUSTER, { lat: 48.9, lon: 2.4, count: 1 }] }) });
    render(<MapPage />);
    await settle();
    const made = (await live.create.mock.results[0].value) as FakeMap;
    expect(made.bounds).toMatchObject({ south: expect.closeTo(48.8266, 6), north: expect.closeTo(48.93, 6) });
    expect(made.fit).toHaveBeenCalled();
    fireEvent.click(markers()[0]);
    await settle();
    expect(made.focus).toHaveBeenLastCalledWith(2.3522, 48.8566);
  });
});

describe('city-name download', () => {
  beforeEach(async () => {
    await i18n.changeLanguage('zh-CN');
  });

  it('polls every second while the download runs, then loads the places again', async () => {
    vi.useFakeTimers();
    let finish: (r: Response) => void = () => {};
    let status: unknown = { ready: false, phase: 'idle' };
    const server = mapServer({
      'GET /api/map/city-names': () => json(status),
      'POST /api/map/city-names': () => new Promise<Response>((r) => (finish = r)),
    });
    dialogs.confirm.mockResolvedValue(true);
    render(<MapPage />);
    await settle();
    const notice = screen.getByTestId('name-download-notice');
    await act(async () => {
      fireEvent.click(within(notice).getByRole('button'));
    });
    expect(dialogs.confirm).toHaveBeenCalledWith(expect.stringContaining('GeoNames'), { title: '翻译的城市名称', okLabel: '允许', cancelLabel: '取消' });
    expect(screen.getByText('正在下载城市名称… 已接收 0 MB。')).toBeTruthy();

    status = { phase: 'receiving', received: 2_500_000, total: 10_000_000 };
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1_000);
    });
    expect(screen.getByText('正在下载城市名称… 2 MB / 10 MB（25%）。')).toBeTruthy();
    expect(screen.getByTestId('name-download-bar').getAttribute('data-percent')).toBe('25');
    status = { phase: 'receiving', received: 5_000_000, total: 10_000_000 };
    await act(async () => {
      await vi.advanceTimersByTimeAsync(5_000);
    });
    expect(screen.getByText(/50%）· 大约还需 1 分钟/)).toBeTruthy();
    status = { phase: 'reading', received: 10_000_000, total: 10_000_000 };
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1_000);
    });
    expect(screen.getByText('正在读取城市名称…')).toBeTruthy();

    // Progress reads carry no language; the read of whether the names are in does.
    const progressReads = () => server.requests('GET /api/map/city-names').filter((c) => !new URL(c.url).searchParams.has('lang')).length;
    const polls = progressReads();
    const loads = server.requests('GET /api/map/places').length;
    await act(async () => {
      // As the server does: once the names are in, it says they are ready.
      status = { ready: true, installed: true, phase: 'idle', received: 0 };
      finish(json({ ok: true }));
      await vi.advanceTimersByTimeAsync(0);
    });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(5_000);
    });
    expect(progressReads()).toBe(polls);
    expect(server.requests('GET /api/map/places').length).toBe(loads + 2);
    expect(screen.queryByRole('status')).toBeNull();
    expect(screen.queryByTestId('name-download-notice')).toBeNull();
  });

  it('progress reads against a server that never answers: each given up before the next, never two out, none left after leaving', async () => {
    vi.useFakeTimers();
    const state = { open: 0, most: 0, sent: 0 };
    let first = true;
    mapServer({
      'GET /api/map/city-names': (req) => {
        if (first) {
          first = false;
          return json({ ready: false, phase: 'idle' });
        }
        state.sent += 1;
        state.open += 1;
        state.most = Math.max(state.most, state.open);
        req.signal?.addEventListener('abort', () => (state.open -= 1));
        return neverAnswers(req);
      },
      'POST /api/map/city-names': neverAnswers,
    });
    dialogs.confirm.mockResolvedValue(true);
    const view = render(<MapPage />);
    await settle();
    await act(async () => {
      fireEvent.click(within(screen.getByTestId('name-download-notice')).getByRole('button'));
    });
    await tick(10_000);
    expect(state.most).toBe(1);
    expect(state.sent).toBeGreaterThanOrEqual(5);
    view.unmount();
    await tick(5_000);
    expect(state.open).toBe(0);
    const sent = state.sent;
    await tick(5_000);
    expect(state.sent).toBe(sent);
  });

  it('a failed download says so and leaves the names as they were; Cancel sends nothing', async () => {
    const server = mapServer({ 'POST /api/map/city-names': () => new Response('blocked', { status: 502 }) });
    render(<MapPage />);
    await settle();
    dialogs.confirm.mockResolvedValueOnce(false);
    await act(async () => {
      fireEvent.click(within(screen.getByTestId('name-download-notice')).getByRole('button'));
    });
    expect(server.requests('POST /api/map/city-names')).toHaveLength(0);
    dialogs.confirm.mockResolvedValueOnce(true);
    await act(async () => {
      fireEvent.click(within(screen.getByTestId('name-download-notice')).getByRole('button'));
    });
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('城市名称下载失败。主要名称保持不变。');
    expect(screen.getByTestId('name-download-notice')).toBeTruthy();
  });

  it('leaving the page while the names download: back on it, the download shows as running and a second press starts nothing; it ends there', async () => {
    let finish: (r: Response) => void = () => {};
    let ready = false;
    const server = mapServer({
      'GET /api/map/city-names': () => json({ ready, phase: 'idle' }),
      'POST /api/map/city-names': () => new Promise<Response>((r) => (finish = r)),
    });
    dialogs.confirm.mockResolvedValue(true);
    const first = render(<MapPage />);
    await settle();
    await act(async () => {
      fireEvent.click(within(screen.getByTestId('name-download-notice')).getByRole('button'));
    });
    first.unmount();
    render(<MapPage />);
    await settle();
    const press = within(screen.getByTestId('name-download-notice')).getByRole('button') as HTMLButtonElement;
    expect(press.disabled).toBe(true);
    expect(screen.getByRole('status').textContent).toBe('正在下载城市名称… 已接收 0 MB。');
    await act(async () => {
      fireEvent.click(press);
    });
    expect(dialogs.confirm).toHaveBeenCalledTimes(1);
    expect(server.requests('POST /api/map/city-names')).toHaveLength(1);

    const loads = server.requests('GET /api/map/places').length;
    ready = true;
    await act(async () => {
      finish(json({ ok: true }));
    });
    await settle();
    expect(screen.queryByTestId('name-download-notice')).toBeNull();
    expect(server.requests('GET /api/map/places').length).toBeGreaterThan(loads);
  });

  it('a download that fails while the user is elsewhere is said there, and on the map when they come back', async () => {
    mountNoticeFrame();
    let finish: (r: Response) => void = () => {};
    mapServer({ 'POST /api/map/city-names': () => new Promise<Response>((r) => (finish = r)) });
    dialogs.confirm.mockResolvedValue(true);
    const first = render(<MapPage />);
    await settle();
    await act(async () => {
      fireEvent.click(within(screen.getByTestId('name-download-notice')).getByRole('button'));
    });
    first.unmount();
    await act(async () => {
      finish(new Response('blocked', { status: 502 }));
    });
    await settle();
    expect(frameNotices().map((n) => [n.text, n.title, n.failed])).toEqual([['“下载城市名称”失败：blocked', '下载城市名称', true]]);
    render(<MapPage />);
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('城市名称下载失败。主要名称保持不变。');
    expect((within(screen.getByTestId('name-download-notice')).getByRole('button') as HTMLButtonElement).disabled).toBe(false);
  });

  it('rows show the local name under the title', async () => {
    mapServer({ 'GET /api/map/places': () => json({ places: [{ ...PARIS, localName: '巴黎' }] }) });
    render(<MapPage />);
    await settle();
    expect(rowsText()[0]).toContain('巴黎');
  });
});
