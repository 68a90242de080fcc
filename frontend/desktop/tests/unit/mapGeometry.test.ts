import { afterEach, describe, expect, it } from 'vitest';
import i18n from '../../src/i18n';
import {
  focusView,
  formatCoordinates,
  gridLines,
  gridStep,
  layoutClusterLabels,
  outlinePath,
  overviewView,
  projectInView,
  WORLD_BOUNDS,
} from '../../src/features/map/geometry';
import { WorldOutline } from '../../src/features/map/worldOutline';

const at = (lat: number, lon: number) => ({ lat, lon });

describe('overviewView', () => {
  it.each([
    ['no clusters', [], false],
    ['20 degrees of latitude exactly', [at(10, 5), at(30, 5)], false],
    ['20 degrees of longitude exactly', [at(10, 5), at(10, 25)], false],
    ['19.9 degrees of latitude', [at(10, 5), at(29.9, 5)], true],
    ['one cluster', [at(48.85, 2.35)], true],
  ])('%s → local %s', (_name, clusters, local) => {
    expect(overviewView(clusters).local).toBe(local);
    if (!local) expect(overviewView(clusters).bounds).toEqual(WORLD_BOUNDS);
  });

  it('close clusters get margins of at least 0.03 degrees; wider ones 45 % of the spread', () => {
    const close = overviewView([at(48.85, 2.35), at(48.86, 2.36)]).bounds;
    expect(close.south).toBeCloseTo(48.82, 10);
    expect(close.north).toBeCloseTo(48.89, 10);
    expect(close.west).toBeCloseTo(2.32, 10);
    expect(close.east).toBeCloseTo(2.39, 10);
    const wide = overviewView([at(0, 0), at(10, 2)]).bounds;
    expect(wide).toEqual({ south: -4.5, north: 14.5, west: -0.9, east: 2.9 });
  });

  it('places points linearly, north at the top', () => {
    expect(projectInView({ bounds: WORLD_BOUNDS, local: false }, at(0, 0))).toEqual({ left: 50, top: 50 });
    expect(projectInView({ bounds: WORLD_BOUNDS, local: false }, at(90, -180))).toEqual({ left: 0, top: 0 });
    const local = overviewView([at(0, 0), at(10, 2)]);
    expect(projectInView(local, at(14.5, -0.9))).toEqual({ left: 0, top: 0 });
  });
});

describe('focusView', () => {
  it.each([
    [0, 0.08],
    [60, 0.16],
    [85, 0.4],
    [-85, 0.4],
  ])('at latitude %s the longitude span is %s degrees', (lat, lonSpan) => {
    const v = focusView([at(lat, 10)], at(lat, 10), true);
    expect(v.local).toBe(true);
    expect(v.bounds.north - v.bounds.south).toBeCloseTo(0.08, 10);
    expect(v.bounds.east - v.bounds.west).toBeCloseTo(lonSpan, 10);
    expect((v.bounds.east + v.bounds.west) / 2).toBeCloseTo(10, 10);
  });

  it('without a focus point, or on the live map, is the overview', () => {
    const clusters = [at(0, 0), at(50, 100)];
    expect(focusView(clusters, null, true)).toEqual(overviewView(clusters));
    expect(focusView(clusters, at(0, 0), false)).toEqual(overviewView(clusters));
  });
});

describe('grid', () => {
  it.each([
    [360, 50],
    [180, 20],
    [1, 0.2],
    [0.08, 0.02],
    [0.07, 0.01],
    [0, 1],
    [-5, 1],
    [Number.NaN, 1],
    [Number.POSITIVE_INFINITY, 1],
  ])('span %s → step %s', (span, step) => {
    expect(gridStep(span)).toBeCloseTo(step, 12);
  });

  it('the world gets seven meridians every 50° and nine parallels every 20°', () => {
    const g = gridLines(WORLD_BOUNDS);
    expect(g.vertical.map((l) => l.value)).toEqual([-150, -100, -50, 0, 50, 100, 150]);
    expect(g.horizontal.map((l) => l.value)).toEqual([-80, -60, -40, -20, 0, 20, 40, 60, 80]);
    expect(g.vertical[3].x).toBe(50);
    expect(g.horizontal[0].y).toBeCloseTo((170 / 180) * 100, 10);
  });

  it('never draws more than 24 lines a side, nor one on the far edge', () => {
    const g = gridLines({ west: 0, east: 1, south: 0, north: 1 });
    expect(g.vertical.map((l) => Math.round(l.value * 10) / 10)).toEqual([0, 0.2, 0.4, 0.6, 0.8]);
    for (const l of g.vertical) expect(l.x).toBeLessThan(100);
  });
});

describe('outlinePath', () => {
  it('closes a closed ring and maps longitude and latitude into the 360 by 180 area', () => {
    expect(outlinePath([[0, 0], [10, 0], [10, 10], [0, 0]])).toBe('M180 90L190 90L190 80L180 90Z');
  });

  it('drops pole points and repeats; fewer than three points draw nothing', () => {
    expect(outlinePath([[0, 0], [0, 0], [10, -89.95], [10, 10]])).toBe('');
    expect(outlinePath([[0, 0], [0, 0], [5, 5], [5, 5], [10, 0]])).toBe('M180 90L185 85L190 90Z');
  });

  it('a ring cut at the meridian near the south pole is closed along the bottom edge', () => {
    const d = outlinePath([[-180, -84], [-100, -78], [0, -70], [100, -75], [180, -84]]);
    expect(d).toBe('M0 174L80 168L180 160L280 165L360 174L360 180L0 180Z');
  });

  it('the built-in outline stays within its ranges and every ring draws', () => {
    let points = 0;
    for (const ring of WorldOutline) {
      for (const [lon, lat] of ring) {
        expect(lon).toBeGreaterThanOrEqual(-180);
        expect(lon).toBeLessThanOrEqual(180);
        expect(lat).toBeGreaterThanOrEqual(-90);
        expect(lat).toBeLessThanOrEqual(84);
        expect(Math.round(lon * 100) / 100).toBe(lon);
      }
      points += ring.length;
      expect(outlinePath(ring)).not.toBe('');
      // A jump across the meridian would draw a line over the whole map.
      for (let i = 1; i < ring.length; i++) expect(Math.abs(ring[i][0] - ring[i - 1][0])).toBeLessThanOrEqual(180);
      const [first, last] = [ring[0], ring[ring.length - 1]];
      if (first[0] !== last[0] || first[1] !== last[1]) {
        expect(Math.abs(first[0] - last[0])).toBeGreaterThan(90);
        expect(Math.max(first[1], last[1])).toBeLessThan(-60);
      }
    }
    expect(points).toBeGreaterThan(3000);
  });
});

describe('layoutClusterLabels', () => {
  // One degree of longitude is one pixel here.
  const project = (lon: number, lat: number) => ({ left: lon, top: -lat });

  it('the larger cluster keeps its label below; later colliding ones go beside, 14 px lower each', () => {
    const layout = layoutClusterLabels(
      [
        { lat: 0, lon: 30, count: 2, label: 'Small' },
        { lat: 0, lon: 0, count: 9, label: 'Big' },
        { lat: 0, lon: 15, count: 1, label: 'Third' },
        { lat: 0, lon: 200, count: 1, label: 'Far' },
      ],
      project,
    );
    expect(layout.get('0,0')).toEqual({ left: 0, top: -0, beside: false, shift: 0 });
    expect(layout.get('0,30')).toMatchObject({ beside: true, shift: 0 });
    expect(layout.get('0,15')).toMatchObject({ beside: true, shift: 14 });
    expect(layout.get('0,200')).toMatchObject({ beside: false, shift: 0 });
  });

  it('equal counts are taken in label order; 36 px apart is no collision', () => {
    const layout = layoutClusterLabels(
      [
        { lat: 0, lon: 10, count: 1, label: 'B' },
        { lat: 0, lon: 0, count: 1, label: 'A' },
        { lat: 0, lon: 46, count: 1 },
      ],
      project,
    );
    expect(layout.get('0,0')?.beside).toBe(false);
    expect(layout.get('0,10')?.beside).toBe(true);
    expect(layout.get('0,46')?.beside).toBe(false);
  });
});

describe('formatCoordinates', () => {
  afterEach(() => i18n.changeLanguage('en'));
  it.each([
    ['en', 48.8584, 2.2945, '48.8584° N, 2.2945° E'],
    ['en', -33.86781, -151.20732, '33.8678° S, 151.2073° W'],
    ['en', 0, 0, '0.0000° N, 0.0000° E'],
    // a Chinese window writes latitude and longitude its own way, with a full-width comma
    ['zh-CN', -33.86781, 151.20732, '南纬 33.8678°，东经 151.2073°'],
    ['zh-TW', 25.0339, -121.5645, '北緯 25.0339°，西經 121.5645°'],
  ])('%s (%s, %s)', async (lng, lat, lon, text) => {
    await i18n.changeLanguage(lng);
    expect(formatCoordinates(lat, lon)).toBe(text);
  });
});
