import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createLiveMap } from '../../src/features/map/liveMap';
import { flush } from './helpers';

type Listener = (ev?: unknown) => void;

// A stand-in for the map library: the style never loads unless a test says so.
const lib = vi.hoisted(() => {
  class FakeMap {
    static made: FakeMap[] = [];
    listeners = new Map<string, Listener[]>();
    removed = false;
    constructor() {
      FakeMap.made.push(this);
    }
    addControl() {}
    on(event: string, fn: Listener) {
      this.listeners.set(event, [...(this.listeners.get(event) ?? []), fn]);
    }
    once(event: string, fn: Listener) {
      this.on(event, fn);
    }
    off() {}
    fire(event: string, ev?: unknown) {
      for (const fn of this.listeners.get(event) ?? []) fn(ev);
    }
    remove() {
      this.removed = true;
    }
    resize() {}
    fitBounds() {}
    project() {
      return { x: 0, y: 0 };
    }
    jumpTo() {}
  }
  return { FakeMap };
});

vi.mock('maplibre-gl', () => ({ Map: lib.FakeMap, NavigationControl: class {}, setWorkerUrl: () => {} }));
vi.mock('maplibre-gl/dist/maplibre-gl-worker.mjs?url', () => ({ default: '/worker.mjs' }));
vi.mock('maplibre-gl/dist/maplibre-gl.css', () => ({}));

/** Starts a map and notes how its creation ended, without waiting for it. */
async function start(signal?: AbortSignal) {
  const outcome: { error?: Error; done?: boolean } = {};
  createLiveMap(document.createElement('div'), null, signal).then(
    () => (outcome.done = true),
    (e: Error) => (outcome.error = e),
  );
  await flush(20);
  return { outcome, map: lib.FakeMap.made.at(-1) };
}

beforeEach(() => {
  lib.FakeMap.made = [];
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe('createLiveMap', () => {
  it('a map whose style never loads is removed when the switch aborts it; an aborted start makes no map', async () => {
    const stop = new AbortController();
    const { outcome, map } = await start(stop.signal);
    expect(map).toBeDefined();
    expect(outcome).toEqual({});
    stop.abort();
    await flush(20);
    expect(outcome.error?.name).toBe('AbortError');
    expect(map!.removed).toBe(true);

    const before = lib.FakeMap.made.length;
    const late = await start(stop.signal);
    expect(late.outcome.error?.name).toBe('AbortError');
    expect(lib.FakeMap.made).toHaveLength(before);
  });

  it('an error event without an error object is judged by what it carries and fails with the fallback text', async () => {
    const { outcome, map } = await start();
    map!.fire('error', {});
    map!.fire('error', undefined);
    await flush(20);
    expect(outcome).toEqual({});
    expect(map!.removed).toBe(false);
    map!.fire('error', { url: 'https://tiles.example/styles/liberty' });
    await flush(20);
    expect(outcome.error?.message).toBe('The street picture did not load.');
    expect(map!.removed).toBe(true);
  });

  it('a fatal error with its own text fails with that text; a load then gives a working map', async () => {
    const failed = await start();
    failed.map!.fire('error', { error: new Error('Worker failed to start') });
    await flush(20);
    expect(failed.outcome.error?.message).toBe('Worker failed to start');

    const stop = new AbortController();
    const ok = await start(stop.signal);
    ok.map!.fire('load');
    await flush(20);
    expect(ok.outcome.done).toBe(true);
    stop.abort();
    expect(ok.map!.removed).toBe(false);
  });
});
