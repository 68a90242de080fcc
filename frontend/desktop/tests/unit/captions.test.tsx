import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '../../src/i18n';
import { dispatchServerEvent } from '../../src/api/events';
import { toCaptioningStatus } from '../../src/api/records';
import { CaptionGenerationCard } from '../../src/features/captions/CaptionGenerationCard';
import { captionPercent, onComplete, onProgress, toCaptionedPhoto, toWorkingPhoto } from '../../src/features/captions/captionJob';
import { freshServerClient, json, png as pngOf, restoreTestEnv, settle, stubFetch, stubObjectUrls, tick, type RecordedFetch } from './helpers';

const pathOf = (c: RecordedFetch) => new URL(c.url).pathname;
const STATUS = '/api/advanced-model/captioning';
const emit = (event: string, data?: unknown) => act(() => dispatchServerEvent(event, data));
const png = () => pngOf([1, 2, 3]);
const job = (over: Record<string, unknown> = {}) => ({ running: true, paused: false, done: 2, total: 6, captioned: 2, ...over });

/** The status answer comes from `status()`; each call may change it. */
function captionServer(status: () => Response | Promise<Response>) {
  return stubFetch((req) => {
    const path = pathOf(req);
    if (path === STATUS) return status();
    if (path.startsWith(`${STATUS}/`)) return json({ ok: true });
    if (path.startsWith('/api/thumbnail/')) return png();
    return new Response('', { status: 404 });
  });
}
const reads = (calls: RecordedFetch[]) => calls.filter((c) => pathOf(c) === STATUS).length;
const card = () => screen.queryByTestId('caption-generation-card');
const text = (id: string) => screen.getByTestId(id).textContent;

beforeEach(() => {
  freshServerClient();
  stubObjectUrls('blob:cap');
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(restoreTestEnv);

describe('caption job model', () => {
  it.each([
    [7, 9, 78],
    [0, 0, 0],
    [3, 0, 0],
    [1, 3, 33],
    [12, 9, 100],
    [-4, 9, 0],
    [Number.NaN, 9, 0],
  ])('%s of %s is %s%%', (done, total, percent) => {
    expect(captionPercent(done, total)).toBe(percent);
  });

  it.each([
    ['no counts', {}],
    ['counts as text', { done: '1', total: '2' }],
    ['negative count', { done: -1, total: 2 }],
    ['not an object', 'progress'],
  ])('progress with %s changes nothing', (_n, raw) => {
    const known = toCaptioningStatus(job());
    expect(onProgress(known, raw)).toBe(known);
    expect(onProgress(null, raw)).toBeNull();
  });

  it('progress starts a job or updates one; complete needs a known job', () => {
    expect(onProgress(null, { done: 1, total: 4 })).toEqual({ running: true, paused: false, done: 1, total: 4, captioned: 0 });
    const paused = toCaptioningStatus(job({ running: false, paused: true }));
    expect(onProgress(paused, { done: 3, total: 6 })).toEqual({ ...paused, running: true, done: 3, total: 6 });
    expect(onComplete(null, { done: 6, total: 6, captioned: 5 })).toBeNull();
    expect(onComplete(toCaptioningStatus(job({ captioned: 4 })), { done: 6, total: 6 })).toMatchObject({ running: false, done: 6, captioned: 0 });
  });

  it.each([
    [{ fileId: 4, fileName: 'a.png' }, { fileId: 4, fileName: 'a.png' }],
    [{ fileId: 4 }, { fileId: 4, fileName: '' }],
    [{ fileId: '4', fileName: 'a.png' }, null],
    [{ fileId: 1.5 }, null],
    [null, null],
  ])('working photo %j', (raw, expected) => {
    expect(toWorkingPhoto(raw)).toEqual(expected);
  });

  it('a captioned photo keeps its caption only as text', () => {
    expect(toCaptionedPhoto({ fileId: 2, fileName: 'b.png', caption: 'A dog.' })).toEqual({ fileId: 2, fileName: 'b.png', caption: 'A dog.' });
    expect(toCaptionedPhoto({ fileId: 2, fileName: 'b.png', caption: { html: '<b>' } })).toEqual({ fileId: 2, fileName: 'b.png', caption: '' });
  });
});

describe('CaptionGenerationCard', () => {
  it.each([
    ['no job has run', { running: false, paused: false, done: 0, total: 0 }],
    ['a finished job had nothing to do', { running: false, done: 0, total: 0, captioned: 0 }],
  ])('shows nothing when %s', async (_n, status) => {
    captionServer(() => json(status));
    render(<CaptionGenerationCard />);
    await settle();
    expect(card()).toBeNull();
  });

  it('a failed read shows nothing and a later progress event shows the running card', async () => {
    captionServer(() => new Response('', { status: 500 }));
    render(<CaptionGenerationCard />);
    await settle();
    expect(card()).toBeNull();
    emit('caption:progress', { done: 7, total: 9 });
    expect(text('caption-progress-text')).toBe('7 / 9 photos');
    expect(text('caption-percent')).toBe('78%');
    expect(screen.getByTestId('caption-progress-bar').style.width).toBe('78%');
  });

  it('a progress event before the first read answers shows a running card at once', async () => {
    let answer!: (r: Response) => void;
    captionServer(() => new Promise((r) => (answer = r)));
    render(<CaptionGenerationCard />);
    emit('caption:progress', { done: 1, total: 4 });
    expect(text('caption-progress-text')).toBe('1 / 4 photos');
    await settle();
    expect(text('caption-progress-text')).toBe('1 / 4 photos');
    answer(json(job({ done: 2, total: 4 })));
    await settle();
    expect(text('caption-progress-text')).toBe('2 / 4 photos');
  });

  it('follows the working and captioned photos', async () => {
    captionServer(() => json(job()));
    render(<CaptionGenerationCard />);
    await settle();
    emit('caption:working', { fileId: 3, fileName: 'meadow.png' });
    await settle();
    expect(text('caption-progress-text')).toBe('Generating caption for meadow.png…');
    expect(text('caption-working')).toContain('Generating caption…');
    expect(screen.getByTestId('caption-working').querySelector('img')?.getAttribute('src')).toMatch(/^blob:cap\//);
    emit('caption:captioned', { fileId: 3, fileName: 'meadow.png', caption: 'A green meadow under a blue sky.' });
    await settle();
    expect(screen.queryByTestId('caption-working')).toBeNull();
    expect(text('caption-last')).toContain('A green meadow under a blue sky.');
    expect(text('caption-last')).toContain('✓ Caption saved');
    expect(text('caption-progress-text')).toBe('2 / 6 photos');
  });

  it('fetches thumbnails without a version and past the cache; a refused one shows nothing', async () => {
    const { calls } = stubFetch((req) => {
      if (pathOf(req) === STATUS) return json(job());
      return pathOf(req) === '/api/thumbnail/3' ? png() : new Response('', { status: 404 });
    });
    render(<CaptionGenerationCard />);
    await settle();
    emit('caption:working', { fileId: 3, fileName: 'a.png' });
    emit('caption:captioned', { fileId: 4, fileName: 'b.png', caption: 'x' });
    emit('caption:working', { fileId: 5, fileName: 'c.png' });
    await settle();
    const thumbs = calls.filter((c) => pathOf(c).startsWith('/api/thumbnail/'));
    expect(thumbs.every((c) => new URL(c.url).search === '')).toBe(true);
    expect(vi.mocked(fetch).mock.calls.filter(([u]) => String(u).includes('/api/thumbnail/')).every(([, init]) => init?.cache === 'no-store')).toBe(true);
    expect(screen.getByTestId('caption-last').querySelector('img')).toBeNull();
  });

  it('pause and resume post, then read again; paused shows the yellow line and both buttons', async () => {
    let status = job();
    const { calls } = captionServer(() => json(status));
    render(<CaptionGenerationCard />);
    await settle();
    expect(text('caption-pause')).toBe('Pause');
    expect(screen.queryByTestId('caption-resume')).toBeNull();
    status = job({ paused: true });
    fireEvent.click(screen.getByTestId('caption-pause'));
    await settle();
    expect(calls.map((c) => `${c.method} ${pathOf(c)}`).slice(-2)).toEqual([`POST ${STATUS}/pause`, `GET ${STATUS}`]);
    expect(text('caption-pause')).toBe('Paused');
    expect(text('caption-progress-text')).toBe('Paused — 2 / 6 photos');
    status = job();
    fireEvent.click(screen.getByTestId('caption-resume'));
    await settle();
    expect(calls.map((c) => `${c.method} ${pathOf(c)}`).slice(-2)).toEqual([`POST ${STATUS}/resume`, `GET ${STATUS}`]);
    expect(screen.queryByTestId('caption-resume')).toBeNull();
  });

  it('a completed job shows the summary and no progress', async () => {
    captionServer(() => json(job()));
    render(<CaptionGenerationCard />);
    await settle();
    emit('caption:working', { fileId: 3, fileName: 'a.png' });
    emit('caption:complete', { done: 6, total: 6, captioned: 5 });
    await settle();
    expect(text('caption-complete')).toBe('Complete');
    expect(text('caption-complete-message')).toBe('6 photos attempted — 5 captioned.');
    expect(screen.queryByTestId('caption-progress-text')).toBeNull();
    expect(screen.queryByTestId('caption-pause')).toBeNull();
  });

  it('reads every 5 s only while the job runs', async () => {
    vi.useFakeTimers();
    let status = job();
    const { calls } = captionServer(() => json(status));
    render(<CaptionGenerationCard />);
    await settle();
    expect(reads(calls)).toBe(1);
    await tick(4_999);
    expect(reads(calls)).toBe(1);
    status = job({ running: false, done: 6, total: 6, captioned: 6 });
    await tick(1);
    expect(reads(calls)).toBe(2);
    await tick(30_000);
    expect(reads(calls)).toBe(2);
    emit('caption:progress', { done: 1, total: 3 });
    await tick(5_000);
    expect(reads(calls)).toBe(3);
  });

  it('reset hides the card, also against a read still under way, until the next progress', async () => {
    vi.useFakeTimers();
    let answer: ((r: Response) => void) | null = null;
    let first = true;
    captionServer(() => {
      if (first) {
        first = false;
        return json(job());
      }
      return new Promise((r) => (answer = r));
    });
    render(<CaptionGenerationCard />);
    await settle();
    emit('caption:captioned', { fileId: 1, fileName: 'a.png', caption: 'x' });
    await tick(5_000);
    expect(answer).not.toBeNull();
    emit('caption:reset');
    expect(card()).toBeNull();
    answer!(json(job({ done: 3 })));
    await settle();
    expect(card()).toBeNull();
    emit('caption:progress', { done: 0, total: 5 });
    expect(text('caption-progress-text')).toBe('0 / 5 photos');
    expect(screen.queryByTestId('caption-last')).toBeNull();
  });
});
