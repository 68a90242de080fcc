import { afterEach, describe, expect, it, vi } from 'vitest';
import { initialCamera, isFatalMapError } from '../../src/features/map/liveMap';
import {
  clusterFilesFromGeo,
  downloadFigures,
  groupFilesByMonth,
  readLiveChoice,
  toClusters,
  toGeotaggedCount,
  toMapCluster,
  toMapFiles,
  toNameStatus,
  toPlaces,
  type DownloadProgress,
  type MapCluster,
  type MapFile,
} from '../../src/features/map/model';
import { formatDateRange, groupPlaces, placeRows, readPlaceSort, secondaryName, type PlaceRow } from '../../src/features/map/placeListModel';
import { filesLeft, focusPoint, gridTitle, keepSelection, markerPressed, rowPressed, selectedPlaceOf, type Selection } from '../../src/features/map/selectionModel';
import type { Place } from '../../src/api/records';

const cluster = (over: Partial<MapCluster> = {}): MapCluster => toMapCluster({ lat: 1, lon: 2, count: 1, ...over })!;
const place = (over: Partial<Place> = {}): Place => toPlaces({ places: [{ id: 'p', displayName: 'P', fileCount: 1, ...over }] })[0];
const file = (id: number, takenAt: number | null, over: Record<string, unknown> = {}): MapFile => toMapFiles({ files: [{ id, filename: `f${id}`, takenAt, ...over }] })[0];

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
});

describe('hostile server answers', () => {
  it.each([
    ['not an object', 'clusters'],
    ['clusters not a list', { clusters: { lat: 1 } }],
    ['null entry', { clusters: [null] }],
    ['text position', { clusters: [{ lat: '1', lon: 2 }] }],
    ['NaN-like position', { clusters: [{ lat: 1e400, lon: 2 }] }],
    ['latitude out of range', { clusters: [{ lat: 91, lon: 2 }] }],
    ['longitude out of range', { clusters: [{ lat: 1, lon: -181 }] }],
    ['array entry', { clusters: [[1, 2]] }],
  ])('clusters: %s are dropped', (_name, raw) => {
    expect(toClusters(raw)).toEqual([]);
  });

  it('a cluster keeps what it can and drops mistyped fields', () => {
    expect(toMapCluster({ lat: 1, lon: 2, count: -3, label: 5, placeId: {}, coverFileId: 1.5, latestTakenAt: 'x', displayTitle: '' })).toEqual({
      lat: 1,
      lon: 2,
      count: 0,
      label: null,
      displayTitle: null,
      localName: null,
      placeId: null,
      coverFileId: null,
      latestTakenAt: null,
      city: null,
      region: null,
      localRegion: null,
      countryCode: null,
    });
    expect(toMapCluster({ lat: 1, lon: 2, count: 2.7, placeId: 7, coverFileId: 9 })).toMatchObject({ count: 2, placeId: 7, coverFileId: 9 });
  });

  it.each([
    ['no list', {}, 0],
    ['entries without id', { places: [{ displayName: 'x' }, null, 'x', { id: null }] }, 0],
    ['a good one among bad ones', { places: [{ id: 'a', displayName: 'A', fileCount: -1, coverFileId: -2 }, 7] }, 1],
  ])('places: %s', (_name, raw, n) => {
    const list = toPlaces(raw);
    expect(list).toHaveLength(n);
    for (const p of list) {
      expect(p.fileCount).toBeGreaterThanOrEqual(0);
      expect(p.coverFileId).toBeNull();
    }
  });

  it.each([
    [{ geotaggedCount: 4 }, 4],
    [{ geotaggedCount: -4 }, 0],
    [{ geotaggedCount: '4' }, 0],
    [{ geotaggedCount: 2.5 }, 2],
    [null, 0],
  ])('geotagged count of %j is %s', (raw, n) => {
    expect(toGeotaggedCount(raw)).toBe(n);
  });

  it('files: ids must be safe whole numbers; thumbUrl only as text', () => {
    const files = toMapFiles({ files: [{ id: 1, thumbUrl: '/api/thumbnail/1' }, { id: '2' }, { id: -1 }, { id: 2 ** 60 }, { id: 3, thumbUrl: 4 }, null] });
    expect(files.map((f) => [f.id, f.thumbUrl])).toEqual([
      [1, '/api/thumbnail/1'],
      [3, null],
    ]);
    expect(toMapFiles({ files: 'x' })).toEqual([]);
  });

  it.each([
    [{ phase: 'receiving', received: 5, total: 10 }, { phase: 'receiving', received: 5, total: 10 }],
    [{ phase: 'reading' }, { phase: 'reading', received: 0, total: null }],
    [{ phase: 'receiving', received: -5, total: 0 }, { phase: 'receiving', received: 0, total: null }],
    [{ phase: 'receiving', received: '5', total: '10' }, { phase: 'receiving', received: 0, total: null }],
    [{ phase: 'idle', received: 5 }, null],
    ['receiving', null],
  ])('city-name status %j', (raw, parsed) => {
    expect(toNameStatus(raw)).toEqual(parsed);
  });
});

describe('selection rules', () => {
  const paris = cluster({ lat: 48.8, lon: 2.3, label: 'Paris, France', placeId: 'fr' });
  const spot = cluster({ lat: 35.3, lon: 138.7 });
  const inPlace = cluster({ lat: 10, lon: 10, placeId: 'x' });
  const clusters = [paris, spot, inPlace];

  it('focus: the cluster, else the cluster named like the place, else one of the place', () => {
    expect(focusPoint({ kind: 'cluster', cluster: spot, coverFileId: null }, clusters)).toEqual({ lat: 35.3, lon: 138.7 });
    expect(focusPoint({ kind: 'place', placeId: 'other', name: 'Paris, France', coverFileId: null }, clusters)).toEqual({ lat: 48.8, lon: 2.3 });
    expect(focusPoint({ kind: 'place', placeId: 'x', name: 'X', coverFileId: null }, clusters)).toEqual({ lat: 10, lon: 10 });
    expect(focusPoint({ kind: 'place', placeId: 'none', name: 'None', coverFileId: null }, clusters)).toBeNull();
    expect(focusPoint(null, clusters)).toBeNull();
  });

  it('a marker is pressed by position, by label, or as an unlabelled cluster of the place', () => {
    const sel = (s: Selection) => clusters.map((c) => markerPressed(c, s));
    expect(sel({ kind: 'cluster', cluster: { ...spot }, coverFileId: null })).toEqual([false, true, false]);
    expect(sel({ kind: 'place', placeId: 'fr', name: 'Paris, France', coverFileId: null })).toEqual([true, false, false]);
    // A labelled cluster of the place under another name stays unpressed.
    expect(sel({ kind: 'place', placeId: 'fr', name: 'Paris', coverFileId: null })).toEqual([false, false, false]);
    expect(sel({ kind: 'place', placeId: 'x', name: 'X', coverFileId: null })).toEqual([false, false, true]);
  });

  it('keeps, follows or closes a place selection when the places change', () => {
    const sel: Selection = { kind: 'place', placeId: 'fr', name: 'Paris, France', coverFileId: 2 };
    const a = place({ id: 'fr', displayName: 'Paris, France', coverFileId: 2 });
    const zh1 = place({ id: 'fr', displayName: '巴黎', coverFileId: 2 });
    const zh2 = place({ id: 'fr', displayName: '巴黎市', coverFileId: 5 });
    const zh3 = place({ id: 'fr', displayName: '巴黎区', coverFileId: 2 });
    expect(keepSelection(sel, [a])).toBe('keep');
    expect(keepSelection(sel, [zh1, zh2])).toEqual({ kind: 'place', placeId: 'fr', name: '巴黎', coverFileId: 2 });
    expect(keepSelection(sel, [zh2])).toEqual({ kind: 'place', placeId: 'fr', name: '巴黎市', coverFileId: 5 });
    expect(keepSelection(sel, [zh1, zh3])).toBeNull();
    expect(keepSelection(sel, [place({ id: 'jp' })])).toBeNull();
    expect(keepSelection(sel, [])).toBe('keep');
    expect(keepSelection({ kind: 'cluster', cluster: paris, coverFileId: null }, [])).toBe('keep');
  });

  it('a list row is pressed by the same place under the same name, or by the same cluster position', () => {
    const rows = placeRows([place({ id: 7, displayName: 'Paris, France' }), place({ id: 7, displayName: '巴黎' })], [spot]);
    const pressed = (s: Selection | null) => rows.map((r) => `${r.name}:${rowPressed(r, s)}`);
    expect(pressed({ kind: 'place', placeId: '7', name: 'Paris, France', coverFileId: null })).toEqual(['Paris, France:true', '巴黎:false', expect.stringMatching(/:false$/)]);
    expect(pressed({ kind: 'cluster', cluster: { ...spot }, coverFileId: null })).toEqual(['Paris, France:false', '巴黎:false', expect.stringMatching(/:true$/)]);
    expect(pressed({ kind: 'cluster', cluster: paris, coverFileId: null })).toEqual(['Paris, France:false', '巴黎:false', expect.stringMatching(/:false$/)]);
    expect(pressed(null).every((r) => r.endsWith(':false'))).toBe(true);
  });

  const fr = place({ id: 'fr', displayName: 'Paris, France', displayTitle: 'Paris', fileCount: 250 });
  const frLocal = place({ id: 'fr', displayName: '巴黎', fileCount: 250 });
  const unnamed = (n: number) => `${n} unnamed`;
  const lookedUp = cluster({ lat: 48.8, lon: 2.3, label: 'Paris, France', displayTitle: 'Paris (looked up)' });
  it.each<[string, Selection | null, number, string, number]>([
    ['nothing open', null, 0, '', 0],
    ['a place by its title', { kind: 'place', placeId: 'fr', name: 'Paris, France', coverFileId: null }, 200, 'Paris', 50],
    ['a place without a title by its name', { kind: 'place', placeId: 'fr', name: '巴黎', coverFileId: null }, 0, '巴黎', 250],
    ['a place no longer listed', { kind: 'place', placeId: 'gone', name: 'Gone', coverFileId: null }, 3, 'Gone', -3],
    ['a city cluster by the title the clusters give it now', { kind: 'cluster', cluster: paris, coverFileId: null }, 0, 'Paris (looked up)', 1],
    ['an unnamed cluster by its count', { kind: 'cluster', cluster: cluster({ count: 9 }), coverFileId: null }, 4, '9 unnamed', 5],
    ['an unnamed cluster without a count by its loaded files', { kind: 'cluster', cluster: cluster({ count: 0 }), coverFileId: null }, 4, '4 unnamed', -4],
  ])('the grid of %s: title and files left', (_, selection, loaded, title, left) => {
    const selected = selectedPlaceOf(selection, [fr, frLocal]);
    expect(gridTitle(selection, selected, [lookedUp], loaded, unnamed)).toBe(title);
    expect(filesLeft(selection, selected, loaded)).toBe(left);
  });

  it('a labelled cluster the clusters no longer name keeps its own label', () => {
    expect(gridTitle({ kind: 'cluster', cluster: paris, coverFileId: null }, undefined, [], 0, unnamed)).toBe('Paris, France');
  });
});

describe('place rows and groups', () => {
  const rows = (): PlaceRow[] =>
    placeRows(
      [
        place({ id: 'b', displayName: 'Berlin, Germany', city: 'Berlin', countryCode: 'DE', region: 'Berlin', fileCount: 3 }),
        place({ id: 'm', displayName: 'Munich, Germany', city: 'Munich', countryCode: 'DE', region: 'Bavaria', fileCount: 3 }),
        place({ id: 'l', displayName: 'Lyon, France', city: 'Lyon', countryCode: 'FR', region: 'Auvergne', localRegion: '奥弗涅', fileCount: 9 }),
      ],
      [
        cluster({ lat: 1.5, lon: -2.25, count: 4 }),
        cluster({ lat: 5, lon: 5, count: 1, placeId: 'b', label: 'Berlin, Germany' }),
        cluster({ lat: 6, lon: 6, count: 2, placeId: 'gone', label: 'Oslo, Norway', countryCode: 'NO', localName: '奥斯陆' }),
      ],
    );

  it('clusters of listed places give no row; others are named by label or coordinates', () => {
    const r = rows();
    expect(r.map((x) => x.name)).toEqual(['Berlin, Germany', 'Munich, Germany', 'Lyon, France', '1.5000° N, 2.2500° W', 'Oslo, Norway']);
    expect(r[3]).toMatchObject({ placeId: null, position: { lat: 1.5, lon: -2.25 }, localName: null });
    expect(r[4]).toMatchObject({ localName: '奥斯陆', count: 2 });
  });

  const names = (groups: ReturnType<typeof groupPlaces>) => groups.map((g) => [g.heading, g.rows.map((r) => r.id ?? r.name)]);
  const country = (code: string) => ({ DE: 'Germany', FR: 'France', NO: 'Norway' })[code] ?? code;

  it('count: largest first, then by city, then id', () => {
    expect(names(groupPlaces(rows(), 'count', 'en', 'No city name', country))).toEqual([[null, ['l', '1.5000° N, 2.2500° W', 'b', 'm', 'Oslo, Norway']]]);
  });

  it('city: named rows by city, then the others as given', () => {
    expect(names(groupPlaces(rows(), 'city', 'en', 'No city name', country))).toEqual([[null, ['b', 'l', 'm', 'Oslo, Norway', '1.5000° N, 2.2500° W']]]);
  });

  it('country: groups by country name, rows by region; rows without a place name last', () => {
    expect(names(groupPlaces(rows(), 'country', 'en', 'No city name', country))).toEqual([
      ['France', ['l']],
      ['Germany', ['m', 'b']],
      ['Norway', ['Oslo, Norway']],
      ['No city name', ['1.5000° N, 2.2500° W']],
    ]);
  });

  it('region: headings name the local region and the country; No city name at the end', () => {
    expect(names(groupPlaces(rows(), 'region', 'en', 'No city name', country))).toEqual([
      ['奥弗涅, France', ['l']],
      ['Bavaria, Germany', ['m']],
      ['Berlin, Germany', ['b']],
      ['Norway', ['Oslo, Norway']],
      ['No city name', ['1.5000° N, 2.2500° W']],
    ]);
  });

  it('real region names come from the platform, falling back to the code', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const groups = groupPlaces(rows(), 'country', 'en', 'No city name');
    expect(groups.map((g) => g.heading)).toContain('Germany');
    const odd = placeRows([place({ id: 'z', countryCode: 'not a code', city: 'Z' })], []);
    expect(groupPlaces(odd, 'country', 'en', 'No city name')[0].heading).toBe('not a code');
    expect(warn).toHaveBeenCalledWith('[map] country name failed', expect.anything());
  });

  it.each([
    ['en', { name: 'Paris, France', localName: '巴黎' }, null],
    ['zh-CN', { name: 'Paris, France', localName: '巴黎' }, '巴黎'],
    ['zh-TW', { name: 'Paris, France', localName: null }, null],
    ['zh-CN', { name: 'Paris, France', localName: 'Paris' }, null],
    ['zh-CN', { name: '巴黎', localName: '巴黎' }, null],
  ])('secondary name in %s of %j is %s', (lang, row, second) => {
    expect(secondaryName(row, lang)).toBe(second);
  });

  it.each([
    [1712909730, 1712909730, '12 Apr 2024'],
    [1712909730, 1714739400, '12 Apr 2024 – 3 May 2024'],
    [null, 1714739400, '3 May 2024'],
    [null, null, null],
  ])('date range %s..%s', (a, b, text) => {
    expect(formatDateRange(a, b, 'en-GB')).toBe(text);
  });
});

describe('photo lists', () => {
  it('groups by UTC month in the chosen direction', () => {
    const files = [file(1, Date.UTC(2024, 3, 30, 23, 30) / 1000), file(2, Date.UTC(2024, 4, 1) / 1000), file(3, null, { ingestedAt: Date.UTC(2024, 3, 2) / 1000 }), file(4, Date.UTC(2024, 4, 1) / 1000)];
    const newest = groupFilesByMonth(files, 'newest', 'en');
    expect(newest.map((g) => [g.heading, g.files.map((f) => f.id)])).toEqual([
      ['May 2024', [4, 2]],
      ['April 2024', [1, 3]],
    ]);
    expect(groupFilesByMonth(files, 'oldest', 'en').map((g) => g.files.map((f) => f.id))).toEqual([[3, 1], [2, 4]]);
  });

  it('the fallback keeps files at the position to five decimals and fills dates and thumbnails', () => {
    const files = [
      file(1, 100, { lat: 35.360601, lon: 138.727404 }),
      file(2, 300, { lat: 35.3606, lon: 138.7274 }),
      file(3, null, { lat: 35.3606, lon: 138.7274, ingestedAt: 200 }),
      file(4, 50, { lat: 35.3607, lon: 138.7274 }),
      file(5, 400),
    ];
    const newest = clusterFilesFromGeo(files, { lat: 35.3606, lon: 138.7274 }, 'newest');
    expect(newest.map((f) => [f.id, f.ingestedAt, f.thumbUrl])).toEqual([
      [2, 300, '/api/thumbnail/2'],
      [3, 200, '/api/thumbnail/3'],
      [1, 100, '/api/thumbnail/1'],
    ]);
    expect(clusterFilesFromGeo(files, { lat: 35.3606, lon: 138.7274 }, 'oldest').map((f) => f.id)).toEqual([1, 3, 2]);
  });
});

describe('download figures', () => {
  const progress = (over: Partial<DownloadProgress>): DownloadProgress => ({ phase: 'receiving', received: 0, total: null, startedAt: 0, samples: [], ...over });

  it.each([
    ['reading hides speed and shows 100 %', progress({ phase: 'reading', received: 5e6, total: 9e6, samples: [{ at: 0, received: 0 }] }), 60_000, { percent: 100, minutesLeft: null, speedMbps: null }],
    ['first 5 s: percent only', progress({ received: 3e6, total: 9e6, samples: [{ at: 0, received: 0 }] }), 4_999, { percent: 33, minutesLeft: null }],
    ['known size: minutes left, at least 1', progress({ received: 3e6, total: 9e6, samples: [{ at: 0, received: 0 }] }), 6_000, { percent: 33, minutesLeft: 1, speedMbps: null }],
    ['known size: slow rate', progress({ received: 1e6, total: 101e6, samples: [{ at: 0, received: 0 }] }), 10_000, { minutesLeft: 17 }],
    ['unknown size: speed against the oldest sample', progress({ received: 5e6, samples: [{ at: 0, received: 0 }, { at: 5_000, received: 4e6 }] }), 8_000, { speedMbps: 0.6, totalMb: null, percent: null }],
    [
      'unknown size: speed against the newest sample at least 10 s old',
      progress({ received: 300e6, samples: [{ at: 0, received: 0 }, { at: 10_000, received: 100e6 }, { at: 15_000, received: 200e6 }] }),
      20_000,
      { speedMbps: 20 },
    ],
    ['no progress since the sample: no speed', progress({ received: 5e6, samples: [{ at: 0, received: 5e6 }] }), 20_000, { speedMbps: null }],
    ['no samples: no speed', progress({ received: 5e6 }), 20_000, { speedMbps: null, receivedMb: 5 }],
    ['received above total is capped at 100 %', progress({ received: 12e6, total: 10e6, samples: [{ at: 0, received: 0 }] }), 20_000, { percent: 100, minutesLeft: null }],
  ])('%s', (_name, p, now, expected) => {
    expect(downloadFigures(p, now)).toMatchObject(expected);
  });
});

describe('stored choices and the live map', () => {
  it.each([
    ['region', 'region'],
    ['REGION', 'count'],
    ['', 'count'],
    [null, 'count'],
  ])('stored sort %j reads as %s', (stored, sort) => {
    if (stored !== null) localStorage.setItem('tovrin.places.listSort', stored);
    expect(readPlaceSort()).toBe(sort);
  });

  it('an unreadable store counts as no choice', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(readLiveChoice()).toBeNull();
    expect(readPlaceSort()).toBe('count');
    expect(warn).toHaveBeenCalledWith('[map] live map choice failed', expect.anything());
  });

  it.each([
    [{ message: 'Worker failed to load' }, true],
    [{ message: 'Failed to load worker script' }, true],
    [{ message: 'Failed to fetch', url: 'https://tiles.example/styles/liberty' }, true],
    [{ message: 'Tile failed', url: 'https://tiles.example/planet/1/2/3.pbf' }, false],
    [new Error('Worker failed'), true],
    ['worker script', true],
    [null, false],
    [{ message: 42, url: {} }, false],
  ])('map error %j is fatal: %s', (error, fatal) => {
    expect(isFatalMapError(error)).toBe(fatal);
  });

  it('starts at a zoom fitting the bounds, or the world view', () => {
    const local = initialCamera({ west: 0, east: 1, south: 10, north: 10.5 });
    expect(local.zoom).toBeCloseTo(Math.log2(360) - 0.5, 10);
    expect(local.center).toEqual([0.5, 10.25]);
    expect(initialCamera(null)).toEqual({ center: [0, 20], zoom: 1 });
    // A single point is shown as 0.05 degrees across.
    expect(initialCamera({ west: 0, east: 0, south: 0, north: 0 }).zoom).toBeCloseTo(Math.log2(360 / 0.05) - 0.5, 10);
  });
});
