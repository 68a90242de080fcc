// Places of the geotagged files: the map's places, clusters and their photo lists,
// the place covers, and the translated city names.
import { HttpError } from '../http/respond.js';
import { mediaFileRecord } from '../state.js';
import { fileTime } from '../library-query.js';

const MAX_PAGE = 500;
const CITY_RADIUS_KM = 30;
const CLUSTER_CELL = 0.01;

// A tiny gazetteer: files within CITY_RADIUS_KM of one of these belong to that city.
const CITIES = [
  {
    id: 'fr-paris',
    lat: 48.8566,
    lon: 2.3522,
    city: 'Paris',
    country: 'France',
    region: 'Île-de-France',
    countryCode: 'FR',
    names: { 'zh-CN': '巴黎', 'zh-TW': '巴黎' },
    regions: { 'zh-CN': '法兰西岛', 'zh-TW': '法蘭西島' },
  },
  {
    id: 'jp-tokyo',
    lat: 35.6762,
    lon: 139.6503,
    city: 'Tokyo',
    country: 'Japan',
    region: 'Tokyo',
    countryCode: 'JP',
    names: { 'zh-CN': '东京', 'zh-TW': '東京' },
    regions: { 'zh-CN': '东京都', 'zh-TW': '東京都' },
  },
  {
    id: 'is-reykjavik',
    lat: 64.1466,
    lon: -21.9426,
    city: 'Reykjavík',
    country: 'Iceland',
    region: 'Capital Region',
    countryCode: 'IS',
    names: { 'zh-CN': '雷克雅未克', 'zh-TW': '雷克雅維克' },
    regions: {},
  },
];

function distanceKm(a, b) {
  const rad = Math.PI / 180;
  const dLat = (b.lat - a.lat) * rad;
  const dLon = (b.lon - a.lon) * rad;
  const h = Math.sin(dLat / 2) ** 2 + Math.cos(a.lat * rad) * Math.cos(b.lat * rad) * Math.sin(dLon / 2) ** 2;
  return 12_742 * Math.asin(Math.sqrt(h));
}

const geotagged = (state) => state.files.filter((f) => typeof f.lat === 'number' && typeof f.lon === 'number');
const cityOf = (file) => CITIES.find((c) => distanceKm(c, file) <= CITY_RADIUS_KM) ?? null;
const displayName = (c) => `${c.city}, ${c.country}`;
const round5 = (v) => Math.round(v * 1e5) / 1e5;

function pageParam(query, name, fallback, max) {
  const text = query.get(name);
  if (text === null || text === '') return fallback;
  if (!/^\d+$/.test(text)) throw new HttpError(400, `${name} must be a whole number`);
  return Math.min(Number(text), max);
}

function coordinate(query, name, limit) {
  const text = query.get(name) ?? '';
  const value = Number(text);
  if (text === '' || !Number.isFinite(value) || Math.abs(value) > limit) throw new HttpError(400, `${name} must be a number within ±${limit}`);
  return value;
}

function covers(state) {
  state.mapCovers ??= { places: new Map(), cities: new Map() };
  return state.mapCovers;
}

/** Files by city, and the files that lie in no city grouped into cells. */
function groups(state) {
  const cities = new Map();
  const cells = new Map();
  for (const f of geotagged(state)) {
    const city = cityOf(f);
    if (city) {
      if (!cities.has(city.id)) cities.set(city.id, { city, files: [] });
      cities.get(city.id).files.push(f);
      continue;
    }
    const key = `${Math.round(f.lat / CLUSTER_CELL)},${Math.round(f.lon / CLUSTER_CELL)}`;
    if (!cells.has(key)) cells.set(key, []);
    cells.get(key).push(f);
  }
  return { cities: [...cities.values()], cells: [...cells.values()] };
}

function newestFirst(files) {
  return [...files].sort((a, b) => fileTime(b) - fileTime(a) || b.id - a.id);
}

function localNames(city, lang, lookup) {
  // Stored answers carry only the names the server already knew.
  if (lookup === 'stored' || !lang.startsWith('zh')) return { localName: undefined, localRegion: undefined };
  const key = lang === 'zh-TW' || lang === 'zh-HK' ? 'zh-TW' : 'zh-CN';
  return { localName: city.names[key], localRegion: city.regions[key] };
}

function placeRecord(state, { city, files }, lang, lookup) {
  const times = files.map(fileTime);
  const names = localNames(city, lang, lookup);
  return {
    id: city.id,
    displayName: displayName(city),
    displayTitle: city.city,
    ...(names.localName ? { localName: names.localName } : {}),
    fileCount: files.length,
    earliestTakenAt: Math.min(...times),
    latestTakenAt: Math.max(...times),
    city: city.city,
    region: city.region,
    ...(names.localRegion ? { localRegion: names.localRegion } : {}),
    countryCode: city.countryCode,
    coverFileId: covers(state).places.get(city.id) ?? newestFirst(files)[0].id,
  };
}

function cellPosition(files) {
  const lat = files.reduce((s, f) => s + f.lat, 0) / files.length;
  const lon = files.reduce((s, f) => s + f.lon, 0) / files.length;
  return { lat: round5(lat), lon: round5(lon) };
}

function filesPage(files, query) {
  const limit = pageParam(query, 'limit', 200, MAX_PAGE);
  const offset = pageParam(query, 'offset', 0, Number.MAX_SAFE_INTEGER);
  const sorted = newestFirst(files);
  if (query.get('order') === 'oldest') sorted.reverse();
  return {
    files: sorted.slice(offset, offset + limit).map((f) => ({ ...mediaFileRecord(f), ...(f.thumbnailAbsolutePath ? { thumbUrl: `/api/thumbnail/${f.id}` } : {}) })),
    total: files.length,
    limit,
    offset,
  };
}

async function fileIdOf(body) {
  const b = await body();
  const id = b?.fileId;
  if (!Number.isSafeInteger(id) || id < 0) throw new HttpError(400, 'fileId must be a file id');
  return { body: b, fileId: id };
}

export function register(router) {
  router.get('/api/map/summary', ({ state }) => ({ geotaggedCount: geotagged(state).length }));

  router.get('/api/map/places', ({ state, query }) => {
    const lang = query.get('lang') ?? 'en';
    const lookup = query.get('lookup');
    return { places: groups(state).cities.map((g) => placeRecord(state, g, lang, lookup)) };
  });

  router.get('/api/map/clusters', ({ state, query }) => {
    const lang = query.get('lang') ?? 'en';
    const lookup = query.get('lookup');
    const { cities, cells } = groups(state);
    const labelled = cities.map((g) => {
      const place = placeRecord(state, g, lang, lookup);
      return {
        lat: g.city.lat,
        lon: g.city.lon,
        count: g.files.length,
        label: place.displayName,
        displayTitle: place.displayTitle,
        ...(place.localName ? { localName: place.localName } : {}),
        placeId: place.id,
        coverFileId: covers(state).cities.get(place.displayName) ?? place.coverFileId,
        latestTakenAt: place.latestTakenAt,
        city: place.city,
        region: place.region,
        ...(place.localRegion ? { localRegion: place.localRegion } : {}),
        countryCode: place.countryCode,
      };
    });
    const unlabelled = cells.map((files) => ({
      ...cellPosition(files),
      count: files.length,
      coverFileId: newestFirst(files)[0].id,
      latestTakenAt: Math.max(...files.map(fileTime)),
    }));
    return { clusters: [...labelled, ...unlabelled] };
  });

  router.get('/api/map/places/:id/files', ({ state, params, query }) => {
    const group = groups(state).cities.find((g) => g.city.id === params.id);
    if (!group) throw new HttpError(404, `no place ${params.id}`);
    return filesPage(group.files, query);
  });

  router.get('/api/map/city-files', ({ state, query }) => {
    const label = query.get('label') ?? '';
    const group = groups(state).cities.find((g) => displayName(g.city) === label);
    return filesPage(group ? group.files : [], query);
  });

  router.get('/api/map/cluster-files', ({ state, query }) => {
    const at = { lat: coordinate(query, 'lat', 90), lon: coordinate(query, 'lon', 180) };
    const cell = groups(state).cells.find((files) => {
      const p = cellPosition(files);
      return p.lat === round5(at.lat) && p.lon === round5(at.lon);
    });
    return filesPage(cell ?? [], query);
  });

  router.get('/api/geo-files', ({ state, query }) => filesPage(geotagged(state), query));

  router.post('/api/map/places/:id/cover', async ({ state, params, body }) => {
    const { fileId } = await fileIdOf(body);
    const group = groups(state).cities.find((g) => g.city.id === params.id);
    if (!group) throw new HttpError(404, `no place ${params.id}`);
    if (!group.files.some((f) => f.id === fileId)) throw new HttpError(400, `file ${fileId} is not in ${params.id}`);
    covers(state).places.set(params.id, fileId);
    return { ok: true };
  });

  router.post('/api/map/city-cover', async ({ state, body }) => {
    const { body: b, fileId } = await fileIdOf(body);
    const label = typeof b.label === 'string' ? b.label : '';
    const group = groups(state).cities.find((g) => displayName(g.city) === label);
    if (!group) throw new HttpError(404, `no city ${JSON.stringify(label)}`);
    if (!group.files.some((f) => f.id === fileId)) throw new HttpError(400, `file ${fileId} is not in ${label}`);
    covers(state).cities.set(label, fileId);
    return { ok: true };
  });

  router.get('/api/map/city-names', ({ state, query }) => ({
    lang: query.get('lang') ?? '',
    ready: state.cityNamesInstalled,
    installed: state.cityNamesInstalled,
    phase: 'idle',
    received: 0,
  }));
  router.post('/api/map/city-names', ({ state }) => {
    state.cityNamesInstalled = true;
    return { ok: true, ready: true, installed: true };
  });
}

export function registerControl(router) {
  // Copies of a geotagged file at its spot, older than it, for paging through a large place.
  router.post('/__control/places/copies', async ({ state, body }) => {
    const { from, count } = (await body()) ?? {};
    const src = state.fileById(String(from));
    if (!src || typeof src.lat !== 'number' || !Number.isInteger(count) || count < 1 || count > 10_000) {
      throw new HttpError(400, 'from must name a geotagged file; count must be 1 to 10000');
    }
    const first = state.files.reduce((m, f) => Math.max(m, f.id), 0) + 1;
    for (let i = 0; i < count; i++) {
      const id = first + i;
      state.files.push({ ...src, id, filename: `IMG_PLACE_${id}.png`, takenAt: fileTime(src) - 60 * (i + 1), ingestedAt: src.ingestedAt });
    }
    return { first, last: first + count - 1 };
  });
}
