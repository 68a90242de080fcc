import { act, fireEvent, render, renderHook, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '../../src/i18n';
import { dispatchServerEvent } from '../../src/api/events';
import { runShared, SHARED_WORK } from '../../src/api/sharedAction';
import { useFaceCrops } from '../../src/features/people/useFaceCrops';
import { useFaceRebuildStatus } from '../../src/features/people/useFaceRebuildStatus';
import { NOTICE_MS, useNotice } from '../../src/features/people/useMergeReview';
// Loaded up front, so that the page's lazy dialogs only wait for a render.
import '../../src/features/people/AddPersonDialog';
import type { AddPersonDialogProps } from '../../src/features/people/AddPersonDialog';
import '../../src/features/people/FaceSearchDialog';
import '../../src/features/people/GroupPhotoDialog';
import { PeoplePage } from '../../src/features/people/PeoplePage';
import { freshServerClient, json, neverAnswers, png, restoreTestEnv, routeServer, settle, stubFetch, stubObjectUrls, tick, type Handler, type RecordedFetch, inLanguage, frameNotices, mountNoticeFrame } from './helpers';
import { clearStandIns, standIn } from './standIns';

vi.mock('../../src/features/people/AddPersonDialog', async (importOriginal) => {
  const { switchable } = await import('./standIns');
  return switchable(await importOriginal<typeof import('../../src/features/people/AddPersonDialog')>(), ['AddPersonDialog']);
});
vi.mock('../../src/features/people/GroupPhotoDialog', async (importOriginal) => {
  const { switchable } = await import('./standIns');
  return switchable(await importOriginal<typeof import('../../src/features/people/GroupPhotoDialog')>(), ['GroupPhotoDialog']);
});

const pathOf = (c: RecordedFetch) => new URL(c.url).pathname;


/** Answers once, then leaves every later request hanging, so a local change stays on screen. */
const onceThenHang = (h: Handler): Handler => {
  let used = false;
  return (req) => {
    if (used) return new Promise<Response>(() => {});
    used = true;
    return h(req);
  };
};

/** A small stand-in for the server's face endpoints; tests override single routes. */
function faceServer(routes: Record<string, Handler> = {}) {
  const defaults: Record<string, Handler> = {
    'GET /api/faces/rebuild-status': () => json({ state: 'idle', done: 0, total: 0 }),
    'GET /api/faces/profiles': () => json({ profiles: [{ id: 1, name: 'Lena', thumbnailId: null, assignedCount: 2 }] }),
    'GET /api/faces/clusters/suggestions': () =>
      json({
        preparing: false,
        suggestions: [
          { clusterId: 101, fileCount: 3, faceCount: 3, sampleFiles: [{ fileId: 1, faceId: 2 }, { fileId: 2, faceId: 3 }] },
          { clusterId: 102, fileCount: 2, faceCount: 2, sampleFiles: [{ fileId: 3, faceId: 5 }] },
          { clusterId: 103, fileCount: 1, faceCount: 1, sampleFiles: [{ fileId: 1, faceId: 7 }] },
        ],
      }),
    'GET /api/faces/merge-suggestions': () => json({ preparing: false, suggestions: [{ clusterA: 102, clusterB: 103, samplesA: [{ faceId: 5 }], samplesB: [{ faceId: 7 }] }] }),
    'GET /api/faces/clusters/hidden': () => json({ hidden: [] }),
  };
  const server = routeServer(
    { ...defaults, ...routes },
    { fallback: (req) => (pathOf(req).startsWith('/api/thumbnail/') || pathOf(req).startsWith('/api/face-crop/') ? png() : json({ ok: true })) },
  );
  return { ...server, bodies: (route: string) => server.requests(route).map((c) => JSON.parse(String(c.body))) };
}

beforeEach(() => {
  localStorage.clear();
  freshServerClient();
  stubObjectUrls();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  clearStandIns();
});

afterEach(restoreTestEnv);

describe('useFaceRebuildStatus', () => {
  it('a failed read is retried every 10 s until a status arrives; a failed state keeps polling', async () => {
    vi.useFakeTimers();
    const server = faceServer({ 'GET /api/faces/rebuild-status': () => new Response('<html><body><h1>503 Service Unavailable</h1></body></html>', { status: 503 }) });
    const { result } = renderHook(() => useFaceRebuildStatus());
    await settle();
    // The short text, never the page the proxy sent.
    expect(result.current).toEqual({ status: null, error: 'HTTP 503', active: false });
    server.set('GET /api/faces/rebuild-status', () => json({ state: 'failed' }));
    await tick(10_000);
    expect(result.current.error).toBeNull();
    expect(result.current.active).toBe(true);
    await tick(10_000);
    expect(server.count('GET /api/faces/rebuild-status')).toBe(3);
    server.set('GET /api/faces/rebuild-status', () => json({ state: 'idle' }));
    await tick(10_000);
    expect(result.current.active).toBe(false);
    await tick(30_000);
    expect(server.count('GET /api/faces/rebuild-status')).toBe(4);
  });

  it('an answer to a fetch sent before the newest event does not overwrite it', async () => {
    vi.useFakeTimers();
    let answer: (r: Response) => void = () => {};
    faceServer({ 'GET /api/faces/rebuild-status': () => new Promise<Response>((r) => (answer = r)) });
    const { result } = renderHook(() => useFaceRebuildStatus());
    await settle();
    await tick(5);
    act(() => dispatchServerEvent('faces:rebuild-progress', { state: 'running', done: 5, total: 9 }));
    act(() => dispatchServerEvent('faces:rebuild-progress', { nonsense: true }));
    answer(json({ state: 'idle' }));
    await settle();
    expect(result.current.status).toEqual({ state: 'running', done: 5, total: 9 });
  });
});

describe('useNotice', () => {
  it.each([
    { case: 'one notice goes after 8 s', second: null, gone: NOTICE_MS },
    { case: 'a newer notice waits its own 8 s', second: { at: 5_000, text: 'B' }, gone: 5_000 + NOTICE_MS },
    { case: 'the same text again still waits anew', second: { at: 5_000, text: 'A' }, gone: 5_000 + NOTICE_MS },
  ])('$case', async ({ second, gone }) => {
    vi.useFakeTimers();
    const { result } = renderHook(() => useNotice());
    act(() => result.current.show('A'));
    if (second) {
      await tick(second.at);
      act(() => result.current.show(second.text));
    }
    await tick(gone - (second?.at ?? 0) - 1);
    expect(result.current.notice?.text).toBe(second?.text ?? 'A');
    await tick(1);
    expect(result.current.notice).toBeNull();
  });
});

describe('useFaceCrops', () => {
  it('skips crops that fail, ends failed when none loads, and revokes its URLs', async () => {
    const server = stubFetch((req) => (pathOf(req) === '/api/face-crop/2' ? new Response('', { status: 404 }) : pathOf(req) === '/api/face-crop/3' ? Promise.reject(new Error('offline')) : png()));
    const { result, rerender, unmount } = renderHook(({ ids }) => useFaceCrops(ids), { initialProps: { ids: [1, 2, 3] as (number | string)[] } });
    await settle();
    expect(result.current).toEqual({ status: 'ready', crops: [{ faceId: '1', src: 'blob:test/1' }] });
    expect(console.warn).toHaveBeenCalledWith('[people] face crop failed for face 2: HTTP 404');
    expect(console.warn).toHaveBeenCalledWith('[people] face crop failed for face 3:', 'offline');
    rerender({ ids: [2, 3] });
    expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:test/1');
    await settle();
    expect(result.current.status).toBe('failed');
    rerender({ ids: [] });
    await settle();
    expect(result.current).toEqual({ status: 'failed', crops: [] });
    expect(server.calls.map(pathOf)).toEqual(['/api/face-crop/1', '/api/face-crop/2', '/api/face-crop/3', '/api/face-crop/2', '/api/face-crop/3']);
    unmount();
  });
});

describe('PeoplePage', () => {
  const names = () => screen.queryAllByTestId('suggestion-card').map((c) => c.getAttribute('data-cluster-id'));

  it('shows the rebuild screen while a rebuild runs and loads again when it ends', async () => {
    vi.useFakeTimers();
    const server = faceServer();
    render(<PeoplePage />);
    await settle();
    expect(screen.getByText('1 named')).toBeTruthy();
    expect(server.count('GET /api/faces/profiles')).toBe(1);

    act(() => dispatchServerEvent('faces:rebuild-progress', { state: 'running', done: 3, total: 10, skipped: { count: 2 } }));
    expect(screen.getByRole('status').textContent).toBe('Rebuilding People with an updated face model… (3 / 10)');
    expect(screen.getByText("2 photos couldn't be processed and were skipped.")).toBeTruthy();
    act(() => dispatchServerEvent('faces:rebuild-progress', { state: 'waiting_models' }));
    expect(screen.getByRole('status').textContent).toContain('Download AI models in Settings');
    act(() => dispatchServerEvent('faces:rebuild-progress', { state: 'idle' }));
    await settle();
    expect(server.count('GET /api/faces/profiles')).toBe(2);
    expect(names()).toEqual(['101', '102', '103']);
  });

  it('an unreadable rebuild status keeps the page content away and says why', async () => {
    vi.useFakeTimers();
    const server = faceServer({ 'GET /api/faces/rebuild-status': () => Promise.reject(new TypeError('Failed to fetch')) });
    render(<PeoplePage />);
    await settle();
    expect(screen.getByRole('status').textContent).toBe("Couldn't load the People rebuild status: The server could not be reached");
    expect(screen.queryByText(/This update clears the names/)).toBeNull();
    expect(server.count('GET /api/faces/profiles')).toBe(0);
  });

  it('a failed profile load shows its message and the suggestions still load', async () => {
    vi.useFakeTimers();
    faceServer({ 'GET /api/faces/profiles': () => new Response('db locked', { status: 500 }) });
    render(<PeoplePage />);
    await settle();
    expect(screen.getByRole('alert').textContent).toBe("Couldn't load People: db locked");
    expect(names()).toEqual(['101', '102', '103']);
  });

  it('the empty state waits until the server is no longer preparing; failures retry every 10 s', async () => {
    vi.useFakeTimers();
    const server = faceServer({
      'GET /api/faces/profiles': () => json({ profiles: [] }),
      'GET /api/faces/clusters/suggestions': () => json({ preparing: true, suggestions: [] }),
      'GET /api/faces/merge-suggestions': () => new Response('x', { status: 500 }),
    });
    render(<PeoplePage />);
    await settle();
    expect(screen.queryByTestId('people-empty')).toBeNull();
    expect(screen.getByTestId('people-suggestions-status').textContent).toBe('Preparing people…');
    server.set('GET /api/faces/merge-suggestions', () => json({ preparing: false, suggestions: [] }));
    server.set('GET /api/faces/clusters/suggestions', () => json({ preparing: false, suggestions: [] }));
    await tick(10_000);
    expect(screen.getByTestId('people-empty').textContent).toContain('No people yet');
    await tick(30_000);
    expect(server.count('GET /api/faces/clusters/suggestions')).toBe(2);
  });

  it('suggestion reads against a server that never answers: each given up before the next, never two out, none left after leaving', async () => {
    vi.useFakeTimers();
    const state = { open: 0, most: 0, sent: 0 };
    faceServer({
      'GET /api/faces/clusters/suggestions': (req) => {
        state.sent += 1;
        state.open += 1;
        state.most = Math.max(state.most, state.open);
        req.signal?.addEventListener('abort', () => (state.open -= 1));
        return neverAnswers(req);
      },
    });
    const view = render(<PeoplePage />);
    await settle();
    await tick(125_000);
    expect(state.most).toBe(1);
    expect(state.sent).toBeGreaterThanOrEqual(5);
    expect(screen.getByTestId('people-suggestions-status').textContent).toBe('Preparing people…');
    view.unmount();
    await tick(0);
    expect(state.open).toBe(0);
  });

  it('Re-Compute sends the slider distance and asks every 400 ms until the groups are ready', async () => {
    vi.useFakeTimers();
    let reads = 0;
    const server = faceServer();
    render(<PeoplePage />);
    await settle();
    server.set('GET /api/faces/clusters/suggestions', () =>
      json(++reads < 3 ? { preparing: true, suggestions: [] } : { preparing: false, suggestions: [{ clusterId: 900, fileCount: 1, sampleFiles: [{ fileId: 1, faceId: 1 }] }] }),
    );
    fireEvent.change(screen.getByTestId('people-eps'), { target: { value: '0.25' } });
    expect(server.count('POST /api/faces/recluster')).toBe(0);
    fireEvent.click(screen.getByRole('button', { name: 'Re-Compute' }));
    await settle();
    expect(server.bodies('POST /api/faces/recluster')).toEqual([{ eps: 0.8 }]);
    expect(screen.getByRole('button', { name: 'Computing…' })).toHaveProperty('disabled', true);
    expect(screen.getByText('Recomputing people… This can take a minute.')).toBeTruthy();
    expect(names()).toEqual(['101', '102', '103']);
    await tick(400);
    await tick(400);
    expect(names()).toEqual(['900']);
    expect(screen.getByRole('button', { name: 'Re-Compute' })).toHaveProperty('disabled', false);
    expect(reads).toBe(3);
  });

  it('Re-Compute outlives the page: back on it while the server groups, it shows as running, a second press sends nothing, and the new groups are read when it ends', async () => {
    let answer!: (r: Response) => void;
    const server = faceServer({ 'POST /api/faces/recluster': () => new Promise<Response>((r) => (answer = r)) });
    const first = render(<PeoplePage />);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Re-Compute' }));
    await settle();
    first.unmount();
    render(<PeoplePage />);
    await settle();
    const busy = screen.getByRole('button', { name: 'Computing…' });
    expect(busy).toHaveProperty('disabled', true);
    fireEvent.click(busy);
    await settle();
    expect(server.count('POST /api/faces/recluster')).toBe(1);

    server.set('GET /api/faces/clusters/suggestions', () => json({ preparing: false, suggestions: [{ clusterId: 900, fileCount: 1, sampleFiles: [{ fileId: 1, faceId: 1 }] }] }));
    await act(async () => answer(json({ ok: true })));
    await settle();
    expect(names()).toEqual(['900']);
    expect(screen.getByRole('button', { name: 'Re-Compute' })).toHaveProperty('disabled', false);
  });

  it('a refused Re-Compute says so under its button with the server\'s reason, and the groups stay', async () => {
    vi.useFakeTimers();
    const server = faceServer({ 'POST /api/faces/recluster': () => json({ error: 'face models are not loaded' }, 409) });
    render(<PeoplePage />);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Re-Compute' }));
    await settle();
    expect(server.count('POST /api/faces/recluster')).toBe(1);
    expect(screen.getByTestId('people-recompute-error').textContent).toBe('Regrouping faces failed: face models are not loaded');
    expect(screen.getByRole('button', { name: 'Re-Compute' })).toHaveProperty('disabled', false);
    expect(names()).toEqual(['101', '102', '103']);
  });

  it.each([
    ['the rebuild screen', { 'GET /api/faces/rebuild-status': () => json({ state: 'running', done: 1, total: 9 }) }, 'people-rebuild'],
    ['the loading form', { 'GET /api/faces/profiles': neverAnswers }, 'people-loading'],
    [
      'the empty form',
      {
        'GET /api/faces/profiles': () => json({ profiles: [] }),
        'GET /api/faces/clusters/suggestions': () => json({ preparing: false, suggestions: [] }),
        'GET /api/faces/merge-suggestions': () => json({ preparing: false, suggestions: [] }),
      },
      'people-empty',
    ],
  ] as const)('a regrouping started on an earlier visit that fails while the page shows %s is said app-wide', async (_form, routes, testId) => {
    mountNoticeFrame();
    faceServer(routes);
    render(<PeoplePage />);
    await settle();
    expect(screen.getByTestId(testId)).toBeTruthy();
    await act(async () => {
      await runShared(SHARED_WORK.regroupFaces, '[test]', async () => {
        throw new Error('API error 409: {"error":"face models are not loaded"}');
      });
    });
    expect(frameNotices().map((n) => [n.title, n.text])).toEqual([['Regrouping faces', 'Regrouping faces failed: face models are not loaded']]);
  });

  it('a Re-Compute whose new groups cannot be read says the grouping failed and why, and follows a language switch', async () => {
    vi.useFakeTimers();
    const server = faceServer({ 'POST /api/faces/recluster': () => json({ ok: true }) });
    render(<PeoplePage />);
    await settle();
    server.set('GET /api/faces/clusters/suggestions', () => new Response('', { status: 503 }));
    fireEvent.click(screen.getByRole('button', { name: 'Re-Compute' }));
    await settle();
    await tick(400);
    expect(screen.getByTestId('people-recompute-error').textContent).toBe('Regrouping faces failed: HTTP 503');
    await inLanguage('zh-CN', async () => {
      expect(screen.getByTestId('people-recompute-error').textContent).toBe('“重新分组人脸”失败：服务器返回 HTTP 503');
    });
  });

  it('Same joins the pair, says how many photos, and the notice goes after 8 s', async () => {
    vi.useFakeTimers();
    const server = faceServer({ 'POST /api/faces/merge-clusters': () => json({ clusterId: 102, newFaceCount: 3 }) });
    render(<PeoplePage />);
    await settle();
    expect(screen.getByTestId('merge-suggestion').getAttribute('data-merge-pair')).toBe('102:103');
    server.set('GET /api/faces/clusters/suggestions', () => new Promise(() => {}));
    fireEvent.click(screen.getByRole('button', { name: 'Same' }));
    await settle();
    expect(server.bodies('POST /api/faces/merge-clusters')).toEqual([{ clusterA: 102, clusterB: 103 }]);
    expect(screen.getByTestId('people-merge-notice').textContent).toContain('Joined both groups. All 3 photos are now one person.');
    expect(names()).toEqual(['101', '102']);
    expect(screen.getAllByTestId('suggestion-card')[1]!.textContent).toContain('3 photos');
    expect(screen.queryByTestId('merge-suggestion')).toBeNull();
    await tick(7_999);
    expect(screen.queryByTestId('people-merge-notice')).not.toBeNull();
    await tick(1);
    expect(screen.queryByTestId('people-merge-notice')).toBeNull();
  });

  it('Same that fails changes nothing; Different skips the pair even when listed again, and a failed Different brings it back', async () => {
    vi.useFakeTimers();
    const server = faceServer({
      'POST /api/faces/merge-clusters': () => new Response('no', { status: 500 }),
      'POST /api/faces/reject-merge': () => new Response('no', { status: 500 }),
    });
    render(<PeoplePage />);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Same' }));
    await settle();
    expect(console.error).toHaveBeenCalledWith('[merge] Same failed:', expect.any(Error));
    expect(names()).toEqual(['101', '102', '103']);
    expect(screen.getByTestId('merge-suggestion')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Different' }));
    await settle();
    expect(screen.getByTestId('people-merge-notice').textContent).toContain('Could not save Different. Try again.');
    expect(screen.getByTestId('merge-suggestion')).toBeTruthy();

    server.set('POST /api/faces/reject-merge', () => json({ ok: true }));
    fireEvent.click(screen.getByRole('button', { name: 'Different' }));
    await settle();
    expect(screen.getByTestId('people-merge-notice').textContent).toContain('These stay two people.');
    expect(screen.queryByTestId('merge-suggestion')).toBeNull();
    await tick(10_000);
    expect(screen.queryByTestId('merge-suggestion')).toBeNull();
  });

  it('Skip offers the next pair; a pair whose crops cannot load is skipped without a request', async () => {
    vi.useFakeTimers();
    const server = faceServer({
      'GET /api/faces/merge-suggestions': () =>
        json({
          preparing: false,
          suggestions: [
            { clusterA: 1, clusterB: 2, samplesA: [{ faceId: 11 }], samplesB: [{ faceId: 12 }] },
            { clusterA: 3, clusterB: 4, samplesA: [{ faceId: 404 }], samplesB: [{ faceId: 14 }] },
            { clusterA: 5, clusterB: 6, samplesA: [{ faceId: 15 }], samplesB: [{ faceId: 16 }] },
          ],
        }),
    });
    const origFetch = globalThis.fetch;
    vi.stubGlobal('fetch', (input: RequestInfo | URL, init?: RequestInit) =>
      String(input).endsWith('/api/face-crop/404') ? Promise.resolve(new Response('', { status: 404 })) : origFetch(input, init),
    );
    render(<PeoplePage />);
    await settle();
    expect(screen.getByTestId('merge-suggestion').getAttribute('data-merge-pair')).toBe('1:2');
    fireEvent.click(screen.getByRole('button', { name: 'Skip' }));
    await settle();
    await settle();
    expect(screen.getByTestId('merge-suggestion').getAttribute('data-merge-pair')).toBe('5:6');
    expect(server.count('POST /api/faces/reject-merge')).toBe(0);
  });

  it('a group hidden twice is listed once; removing the last sample drops the card; restore brings it back', async () => {
    vi.useFakeTimers();
    const server = faceServer({
      'GET /api/faces/clusters/suggestions': onceThenHang(() =>
        json({ preparing: false, suggestions: [{ clusterId: 101, fileCount: 1, faceCount: 4, sampleFiles: [{ fileId: 1, faceId: 2 }] }, { clusterId: 102, fileCount: 1, sampleFiles: [{ fileId: 3, faceId: 5 }] }] }),
      ),
    });
    server.set('GET /api/faces/merge-suggestions', () => json({ suggestions: [] }));
    render(<PeoplePage />);
    await settle();
    const card = () => screen.getAllByTestId('suggestion-card')[0]!;
    fireEvent.click(card().querySelector('[aria-label="More options"]')!);
    const item = screen.getByRole('menuitem', { name: 'Hide this group from People' });
    fireEvent.click(item);
    await settle();
    expect(screen.getAllByTestId('hidden-group').map((h) => h.getAttribute('data-cluster-id'))).toEqual(['101']);
    expect(screen.getByTestId('hidden-group').textContent).toContain('4 faces');

    fireEvent.click(card().querySelector('[data-remove-face="5"]')!);
    await settle();
    expect(server.bodies('POST /api/faces/clusters/102/remove-face')).toEqual([{ faceId: 5 }]);
    expect(screen.queryAllByTestId('suggestion-card')).toHaveLength(0);

    fireEvent.click(screen.getByRole('button', { name: 'Restore' }));
    await settle();
    expect(server.count('DELETE /api/faces/clusters/101/hide')).toBe(1);
    expect(screen.queryAllByTestId('hidden-group')).toHaveLength(0);
  });

  it.each([
    ['hide', 'POST /api/faces/clusters/101/hide', () => {
      fireEvent.click(screen.getAllByTestId('suggestion-card')[0]!.querySelector('[aria-label="More options"]')!);
      fireEvent.click(screen.getByRole('menuitem', { name: 'Hide this group from People' }));
    }],
    ['dismiss', 'DELETE /api/faces/clusters/101', () => fireEvent.click(screen.getAllByRole('button', { name: 'Dismiss — wrong grouping' })[0]!)],
    ['remove a face', 'POST /api/faces/clusters/101/remove-face', () => fireEvent.click(screen.getAllByTestId('suggestion-card')[0]!.querySelector('[data-remove-face="2"]')!)],
  ])('a refused %s keeps the card as it was and says why on it', async (_name, route, act) => {
    vi.useFakeTimers();
    const server = faceServer({ [route]: () => new Response('{"error":"cluster is being rebuilt"}', { status: 500 }) });
    render(<PeoplePage />);
    await settle();
    act();
    await settle();
    expect(server.count(route)).toBe(1);
    expect(names()).toEqual(['101', '102', '103']);
    expect(screen.queryAllByTestId('hidden-group')).toHaveLength(0);
    expect(screen.getAllByTestId('suggestion-card')[0]!.textContent).toContain('Could not save: cluster is being rebuilt');
    expect(screen.getAllByTestId('suggestion-card')[0]!.querySelectorAll('[data-remove-face]')).toHaveLength(2);
  });

  it('a refused restore keeps the hidden group and says why on its row; a refused Same says why', async () => {
    vi.useFakeTimers();
    faceServer({
      'GET /api/faces/clusters/hidden': () => json({ hidden: [{ clusterId: 104, faceCount: 2, coverFaceId: null }] }),
      'DELETE /api/faces/clusters/104/hide': () => new Response('', { status: 404 }),
      'POST /api/faces/merge-clusters': () => new Response('{"message":"those groups changed"}', { status: 409 }),
    });
    render(<PeoplePage />);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Restore' }));
    await settle();
    expect(screen.getAllByTestId('hidden-group')).toHaveLength(1);
    expect(screen.getByTestId('hidden-group').textContent).toContain('Could not save: HTTP 404');
    fireEvent.click(screen.getByRole('button', { name: 'Same' }));
    await settle();
    expect(screen.getByTestId('people-merge-notice').textContent).toContain('Could not save: those groups changed');
    expect(screen.getByTestId('merge-suggestion')).toBeTruthy();
  });

  it('with no profiles, "Name this person" opens the add-person dialog with the group target; a new name takes the group', async () => {
    vi.useFakeTimers();
    const seen: AddPersonDialogProps[] = [];
    standIn('AddPersonDialog', (props: AddPersonDialogProps) => {
      seen.push(props);
      return (
        <button type="button" onClick={() => props.onCreated({ id: 9, name: 'Ann', thumbnailId: 1, assignedCount: 3 }, { namedClusterId: props.initialClusterId })}>
          stub-create
        </button>
      );
    });
    const server = faceServer({ 'GET /api/faces/profiles': () => json({ profiles: [] }) });
    render(<PeoplePage />);
    await settle();
    server.set('GET /api/faces/clusters/suggestions', () => new Promise<Response>(() => {}));
    await settle();
    fireEvent.click(screen.getAllByRole('button', { name: 'Name this person' })[0]!);
    await settle();
    expect(seen.at(-1)).toMatchObject({ initialClusterId: 101, initialFileId: 1, initialFaceId: 2 });
    fireEvent.click(screen.getByRole('button', { name: 'stub-create' }));
    await settle();
    expect(names()).not.toContain('101');
    expect(screen.getByTestId('person-card').textContent).toContain('Ann');
  });

  it('a rebuild closes the person panel and the add-person and photo dialogs; none comes back when it ends', async () => {
    vi.useFakeTimers();
    standIn('AddPersonDialog', () => <div data-testid="stub-add-person" />);
    standIn('GroupPhotoDialog', () => <div data-testid="stub-group-photo" />);
    faceServer();
    render(<PeoplePage />);
    await settle();
    const rebuild = async (state: string) => {
      act(() => dispatchServerEvent('faces:rebuild-progress', { state, done: 0, total: 4 }));
      await settle();
    };
    const overlays: [string, () => void][] = [
      ['person-profile-panel', () => fireEvent.click(screen.getByTestId('person-card'))],
      ['stub-add-person', () => fireEvent.click(screen.getByRole('button', { name: '+ Add Person' }))],
      ['stub-group-photo', () => fireEvent.click(screen.getAllByRole('button', { name: 'Open this photo' })[0]!)],
    ];
    for (const [testId, open] of overlays) {
      open();
      await settle();
      expect(screen.getByTestId(testId)).toBeTruthy();
      await rebuild('running');
      await rebuild('idle');
      expect(screen.getByTestId('people-page')).toBeTruthy();
      expect(screen.queryByTestId(testId)).toBeNull();
    }
  });

  it('"Name this person" cannot open an empty add-person dialog for a group without samples', async () => {
    vi.useFakeTimers();
    const seen: AddPersonDialogProps[] = [];
    standIn('AddPersonDialog', (props: AddPersonDialogProps) => {
      seen.push(props);
      return <div data-testid="stub-add-person" />;
    });
    faceServer({
      'GET /api/faces/profiles': () => json({ profiles: [] }),
      'GET /api/faces/clusters/suggestions': () => json({ preparing: false, suggestions: [{ clusterId: 104, fileCount: 2, faceCount: 2, sampleFiles: [] }] }),
    });
    render(<PeoplePage />);
    await settle();
    const name = screen.getByRole('button', { name: 'Name this person' });
    expect((name as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(name);
    await settle();
    expect(screen.queryByTestId('stub-add-person')).toBeNull();
    expect(seen).toHaveLength(0);
  });

  it('a person made from another face whose assignment fails is listed at once, and adding the face to it retries', async () => {
    vi.useFakeTimers();
    const box = (x: number) => ({ x, y: 0, w: 20, h: 20 });
    let assignFails = true;
    const server = faceServer({
      'GET /api/faces/by-file/1': () => json({ width: 100, height: 100, faces: [{ id: 2, bbox: box(0) }, { id: 9, bbox: box(50) }] }),
      'GET /api/media/1': () => png(),
      'POST /api/faces/embed-reference': () =>
        json({
          count: 2,
          width: 100,
          height: 100,
          faces: [
            { index: 0, cropBase64: 'QUFB', embedding: [1, 0], matchesCluster: true, bbox: box(0) },
            { index: 1, cropBase64: 'QkJC', embedding: [0, 1], matchesCluster: false, bbox: box(50) },
          ],
        }),
      'POST /api/faces/profiles': () => json({ profile: { id: 7, name: 'Ari', thumbnailId: 1, assignedCount: 0 } }),
      'POST /api/faces/profiles/7/assign-face': () => (assignFails ? new Response('', { status: 500 }) : json({ assignedCount: 1 })),
    });
    render(<PeoplePage />);
    await settle();
    server.set('GET /api/faces/clusters/suggestions', () => new Promise<Response>(() => {}));
    fireEvent.click(screen.getAllByRole('button', { name: 'Open this photo' })[0]!);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Face 9' }));
    fireEvent.change(screen.getByLabelText('Name'), { target: { value: 'Ari' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save name' }));
    await settle();
    const dialog = screen.getByTestId('group-photo-dialog');
    expect(dialog.querySelector('[role="alert"]')?.textContent).toBe('Could not assign — try again');
    expect(screen.getAllByTestId('person-card').map((c) => c.textContent)).toEqual([expect.stringContaining('Ari'), expect.stringContaining('Lena')]);
    expect(dialog.textContent).toContain('This name already exists. Choose an existing person below.');
    assignFails = false;
    fireEvent.click(dialog.querySelector('[data-photo-existing-profile-id="7"]')!);
    await settle();
    expect(server.bodies('POST /api/faces/profiles/7/assign-face')).toEqual([
      { faceId: 9, detachFromCluster: true },
      { faceId: 9, detachFromCluster: true },
    ]);
    expect(server.count('POST /api/faces/profiles')).toBe(1);
    expect(screen.queryByTestId('group-photo-dialog')).toBeNull();
  });

  it('naming a group with an existing person sends its id and moves the group into the person', async () => {
    vi.useFakeTimers();
    const server = faceServer({
      'POST /api/faces/clusters/101/assign-to-profile': () => json({ profile: { id: 1, name: 'Lena', thumbnailId: 4, assignedCount: 5 } }),
      'POST /api/faces/clusters/102/assign-to-profile': () => new Response('gone', { status: 404 }),
    });
    render(<PeoplePage />);
    await settle();
    server.set('GET /api/faces/clusters/suggestions', () => new Promise<Response>(() => {}));
    const [first, second] = screen.getAllByTestId('suggestion-card');
    fireEvent.click(second!.querySelector('button.bg-accent')!);
    fireEvent.click(second!.querySelector('[aria-label="Lena"]')!);
    await settle();
    expect(second!.textContent).toContain('Could not assign — try again');
    fireEvent.click(first!.querySelector('button.bg-accent')!);
    fireEvent.click(first!.querySelector('[aria-label="Lena"]')!);
    await settle();
    expect(server.bodies('POST /api/faces/clusters/101/assign-to-profile')).toEqual([{ profileId: 1 }]);
    expect(names()).not.toContain('101');
    expect(screen.getByTestId('person-card').textContent).toContain('5 photos');
  });
});

describe('an edit of a person outlives the panel and the page it was made from', () => {
  const lena = { id: 1, name: 'Lena', thumbnailId: null, assignedCount: 2 };
  const cardNames = () => screen.queryAllByTestId('person-card').map((c) => c.textContent ?? '');

  /** The server holds the edit's answer until the test gives it; the list it answers follows what it did. */
  function heldEdit(route: string, outcome: 'done' | 'refused') {
    let listed: (typeof lena)[] = [lena];
    let answer!: () => void;
    const server = faceServer({
      'GET /api/faces/profiles': () => json({ profiles: listed }),
      'GET /api/faces/profiles/1/files': () => json({ files: [], total: 0 }),
      [route]: (req) =>
        new Promise<Response>((resolve) => {
          answer = () => {
            if (outcome === 'refused') return resolve(new Response('db locked', { status: 500 }));
            listed = req.method === 'DELETE' ? [] : [{ ...lena, ...(JSON.parse(String(req.body)) as object) }];
            resolve(json({ ok: true }));
          };
        }),
    });
    return { server, answer: () => answer() };
  }

  const edits = [
    {
      edit: 'rename',
      route: 'PATCH /api/faces/profiles/1',
      make: () => {
        fireEvent.click(screen.getByRole('button', { name: 'Rename' }));
        fireEvent.change(screen.getByRole('textbox', { name: 'Rename' }), { target: { value: 'Mara' } });
        fireEvent.keyDown(screen.getByRole('textbox', { name: 'Rename' }), { key: 'Enter' });
      },
      listedAfter: ['Mara'],
      // The name being saved is shown, as saving, until the answer.
      shownMeanwhile: ['MaraSaving…'],
      failure: 'Renaming Lena failed: db locked',
    },
    {
      edit: 'removal',
      route: 'DELETE /api/faces/profiles/1',
      make: () => {
        fireEvent.click(screen.getByRole('button', { name: 'Delete person' }));
        fireEvent.click(screen.getByRole('button', { name: 'Confirm delete' }));
      },
      listedAfter: [],
      shownMeanwhile: ['Lena'],
      failure: 'Deleting Lena failed: db locked',
    },
  ];

  async function editThenClose(make: () => void) {
    fireEvent.click(screen.getByTestId('person-card'));
    await settle();
    make();
    await settle();
    fireEvent.click(screen.getByTestId('profile-backdrop'));
    await settle();
    expect(screen.queryByTestId('person-profile-panel')).toBeNull();
  }

  it.each(edits)('$edit answered after the panel closed reaches the list', async ({ route, make, listedAfter }) => {
    const { server, answer } = heldEdit(route, 'done');
    render(<PeoplePage />);
    await settle();
    await editThenClose(make);
    expect(server.count(route)).toBe(1);
    answer();
    await settle();
    expect(cardNames().map((n) => n.replace(/\d.*$/, ''))).toEqual(listedAfter);
  });

  it.each(edits)('$edit held after the page was left and opened again: the list shows at once, and is read again when the edit lands', async ({ route, make, listedAfter, shownMeanwhile }) => {
    const { answer } = heldEdit(route, 'done');
    const first = render(<PeoplePage />);
    await settle();
    await editThenClose(make);
    first.unmount();
    render(<PeoplePage />);
    await settle();
    expect(cardNames().map((n) => n.replace(/\d.*$/, ''))).toEqual(shownMeanwhile);
    answer();
    await settle();
    expect(cardNames().map((n) => n.replace(/\d.*$/, ''))).toEqual(listedAfter);
  });

  it('a rename held while its panel is closed and opened again: the new name shows as saving, no field offers the old one, none is left open after', async () => {
    const { answer } = heldEdit('PATCH /api/faces/profiles/1', 'done');
    render(<PeoplePage />);
    await settle();
    await editThenClose(edits[0].make);
    fireEvent.click(screen.getByTestId('person-card'));
    await settle();
    expect(screen.getByTestId('profile-name').textContent).toBe('Mara');
    expect(within(screen.getByTestId('person-profile-panel')).getByRole('status').textContent).toBe('Saving…');
    expect((screen.getByRole('button', { name: 'Rename' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Rename' }));
    expect(screen.queryByRole('textbox', { name: 'Rename' })).toBeNull();
    answer();
    await settle();
    expect(screen.getByTestId('profile-name').textContent).toBe('Mara');
    expect(screen.queryByRole('textbox', { name: 'Rename' })).toBeNull();
    expect((screen.getByRole('button', { name: 'Rename' }) as HTMLButtonElement).disabled).toBe(false);
  });

  it.each(edits)('$edit refused after the panel closed is said where the user is, and the person stays', async ({ route, make, failure }) => {
    mountNoticeFrame();
    const { answer } = heldEdit(route, 'refused');
    render(<PeoplePage />);
    await settle();
    await editThenClose(make);
    answer();
    await settle();
    expect(frameNotices().map((n) => [n.text, n.title, n.failed])).toEqual([[failure, failure.replace(/ failed: .*$/, ''), true]]);
    expect(cardNames().map((n) => n.replace(/\d.*$/, ''))).toEqual(['Lena']);
  });
});
