import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '../../src/i18n';
import { resetApiClientForTests } from '../../src/api/client';
import type { DesktopSyncStatus } from '../../src/api/records';
import type { ReducedComputerSyncPanelProps } from '../../src/features/computerSync/ReducedComputerSyncPanel';
import { approvedTimeText, toApprovedPhones, toUploadedCount } from '../../src/features/sync/olderSync';
import { SyncPage } from '../../src/features/sync/SyncPage';
import { flush, json, settle as settleRounds, stubFetch, tick, type RecordedFetch } from './helpers';
import { clearStandIns, standIn } from './standIns';

vi.mock('../../src/features/computerSync/ReducedComputerSyncPanel', async (importOriginal) => {
  const { switchable } = await import('./standIns');
  return switchable(await importOriginal<typeof import('../../src/features/computerSync/ReducedComputerSyncPanel')>(), ['ReducedComputerSyncPanel']);
});

describe('older sync page answers', () => {
  it.each([
    [{ count: 0 }, 0],
    [{ count: 1234 }, 1234],
  ])('count of %o is %i', (body, n) => {
    expect(toUploadedCount(body)).toBe(n);
  });

  it.each([[null], [[]], ['12'], [{}], [{ count: '12' }], [{ count: -1 }], [{ count: 1.5 }], [{ count: null }], [{ count: Infinity }]])(
    '%o holds no count',
    (body) => {
      expect(() => toUploadedCount(body)).toThrow();
    },
  );

  it.each([[null], [{}], [{ devices: {} }], [{ devices: 'Pixel' }], [[{ id: 'd1' }]]])('%o holds no phone list', (body) => {
    expect(() => toApprovedPhones(body)).toThrow();
  });

  it('reads phones by display name, else device name, and skips what cannot be a phone', () => {
    const phones = toApprovedPhones({
      devices: [
        { id: 'd1', displayName: 'Lena’s iPhone', deviceName: 'iPhone', approvedAt: '2026-12-12T09:05:00Z' },
        { id: 7, displayName: '', deviceName: 'Pixel 8', approvedAt: 'yesterday' },
        { id: 'd1', displayName: 'the same id again' },
        { displayName: 'no id' },
        { id: '', displayName: 'blank id' },
        null,
        'd9',
        { id: 'd3', displayName: { name: 'x' }, deviceName: 5 },
        { id: 'd4', displayName: 'Tab\u0000\nname ' + 'x'.repeat(200) },
      ],
    });
    expect(phones.map((p) => [p.id, p.name, p.approvedAt])).toEqual([
      ['d1', 'Lena’s iPhone', Date.parse('2026-12-12T09:05:00Z')],
      ['7', 'Pixel 8', null],
      ['d3', '', null],
      ['d4', expect.stringMatching(/^Tab {2}name x+…$/), null],
    ]);
    expect(Array.from(phones[3]!.name)).toHaveLength(64);
  });

  it('the approval time is two-digit hour and minute', () => {
    const ms = new Date(2026, 11, 12, 9, 5).getTime();
    expect(approvedTimeText(ms, 'en-GB')).toBe('09:05');
    expect(approvedTimeText(null, 'en')).toBe('');
  });
});

// ---- the page --------------------------------------------------------------------------------

interface Answers {
  status: () => Response | Promise<Response>;
  count: () => Response | Promise<Response>;
  approved: () => Response | Promise<Response>;
  mediaRoot: () => Response | Promise<Response>;
}

function serve(over: Partial<Answers> = {}) {
  const a: Answers = {
    status: () => json({ state: 'online', deviceId: 'ABC' }),
    count: () => json({ count: 12 }),
    approved: () => json({ devices: [] }),
    mediaRoot: () => json({ error: 'not found' }, 404),
    ...over,
  };
  const stub = stubFetch((req: RecordedFetch) => {
    switch (new URL(req.url).pathname) {
      case '/api/sync/status':
        return a.status();
      case '/api/sync/uploaded-count':
        return a.count();
      case '/api/pair/approved':
        return a.approved();
      case '/api/settings/media-root':
        return a.mediaRoot();
      case '/api/sync/resume':
        return json({ ok: true });
      default:
        return json({}, 404);
    }
  });
  return { ...stub, a };
}

const hits = (calls: RecordedFetch[], path: string) => calls.filter((c) => new URL(c.url).pathname === path).length;

describe('SyncPage', () => {
  let warn: ReturnType<typeof vi.spyOn>;
  beforeEach(() => {
    vi.useFakeTimers();
    warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    resetApiClientForTests();
  });

  afterEach(() => {
    cleanup();
    clearStandIns();
    vi.useRealTimers();
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  const settle = () => settleRounds(30);

  it('shows only the loading text until the first status request has ended, even when it fails', async () => {
    let fail: (e: Error) => void = () => {};
    serve({ status: () => new Promise<Response>((_, reject) => (fail = reject)) });
    render(<SyncPage />);
    await settle();
    expect(screen.getByTestId('sync-page-loading').textContent).toBe('Loading…');
    expect(screen.queryByTestId('sync-page')).toBeNull();
    fail(new TypeError('Failed to fetch'));
    await settle();
    expect(screen.getByTestId('sync-page')).toBeTruthy();
    expect(warn).toHaveBeenCalledWith('[SyncPage] fetchStatus failed:', 'Failed to fetch');
  });

  it.each([
    ['without a folder, no folder card', { state: 'online', deviceId: 'ABC' }, false],
    ['with a folder, its card', { state: 'online', deviceId: 'ABC', folder: { state: 'idle', localFiles: 3, globalFiles: 3 } }, true],
  ])('the computer sync panel: %s', async (_what, status, card) => {
    serve({ status: () => json(status) });
    render(<SyncPage />);
    await settle();
    expect(screen.getByTestId('sync-page')).toBeTruthy();
    expect(screen.queryByTestId('computer-sync-folder') !== null).toBe(card);
  });

  it('without approved phones there is no phones card; the uploads card still shows', async () => {
    serve();
    render(<SyncPage />);
    await settle();
    expect(screen.queryByTestId('sync-connected-phones')).toBeNull();
    expect(screen.getByTestId('sync-upload-count').textContent).toBe('12');
    expect(screen.getByTestId('sync-upload-count-label').textContent).toBe('photos and videos in your library');
    expect(screen.getByTestId('sync-mobile-uploads').textContent).toContain('Files synced from phone');
  });

  it.each([
    [() => json({ count: 1 }), '1', 'photo or video in your library'],
    [() => json({ count: 0 }), '0', 'photos and videos in your library'],
    // unknown: a dash, the label in the form for 0
    [() => json({ error: 'x' }, 500), '—', 'photos and videos in your library'],
    [() => json({ count: 'many' }), '—', 'photos and videos in your library'],
  ])('count answer %#: %s %s', async (count, figure, label) => {
    serve({ count });
    render(<SyncPage />);
    await settle();
    expect(screen.getByTestId('sync-upload-count').textContent).toBe(figure);
    expect(screen.getByTestId('sync-upload-count-label').textContent).toBe(label);
  });

  it('lists approved phones with a green dot and the approval time', async () => {
    const at = new Date(2026, 11, 12, 9, 5).toISOString();
    serve({ approved: () => json({ devices: [{ id: 'd1', displayName: 'Pixel 8', deviceName: 'x', approvedAt: at }, { id: 'd2', deviceName: 'iPhone' }] }) });
    render(<SyncPage />);
    await settle();
    const card = screen.getByTestId('sync-connected-phones');
    expect(card.textContent).toContain('Connected Phones');
    expect(card.textContent).toContain('These phones are authorized to sync files to this computer.');
    const rows = screen.getAllByTestId('sync-connected-phone');
    expect(rows.map((r) => r.textContent)).toEqual([expect.stringMatching(/^Pixel 8.*09:05/), 'iPhone']);
    expect(rows[0]!.querySelector('.bg-status-green')).toBeTruthy();
  });

  it('polls the status every 8 s and the count and phones every 10 s; a failed read keeps the last value', async () => {
    const { calls, a } = serve({ approved: () => json({ devices: [{ id: 'd1', displayName: 'Pixel 8' }] }) });
    const view = render(<SyncPage />);
    await settle();
    const at = (p: string) => hits(calls, p);
    expect([at('/api/sync/status'), at('/api/sync/uploaded-count'), at('/api/pair/approved')]).toEqual([1, 1, 1]);

    a.count = () => json({ error: 'busy' }, 503);
    a.approved = () => Promise.reject(new TypeError('Failed to fetch'));
    await tick(8_000);
    expect([at('/api/sync/status'), at('/api/sync/uploaded-count'), at('/api/pair/approved')]).toEqual([2, 1, 1]);
    await tick(2_000);
    expect([at('/api/sync/status'), at('/api/sync/uploaded-count'), at('/api/pair/approved')]).toEqual([2, 2, 2]);
    expect(screen.getByTestId('sync-upload-count').textContent).toBe('12');
    expect(screen.getAllByTestId('sync-connected-phone')).toHaveLength(1);
    expect(warn).toHaveBeenCalledWith('[SyncPage] fetchUploadCount failed:', expect.stringContaining('API error 503'));
    expect(warn).toHaveBeenCalledWith('[SyncPage] fetchApprovedDevices failed:', 'Failed to fetch');

    view.unmount();
    await tick(30_000);
    expect(at('/api/sync/status')).toBe(2);
  });

  it('the guide is closed at first and opens to five steps with their bold parts', async () => {
    serve();
    render(<SyncPage />);
    await settle();
    const toggle = screen.getByTestId('sync-guide-toggle');
    expect(toggle.textContent).toBe('How to connect your phone');
    expect(toggle.getAttribute('aria-expanded')).toBe('false');
    expect(screen.queryByTestId('sync-guide-steps')).toBeNull();
    fireEvent.click(toggle);
    const steps = screen.getByTestId('sync-guide-steps');
    expect(steps.tagName).toBe('OL');
    expect(steps.querySelectorAll('li')).toHaveLength(5);
    expect(steps.querySelectorAll('strong').length).toBeGreaterThanOrEqual(5);
    expect(steps.textContent).not.toContain('<strong>');
  });

  it('the computer sync panel gets the last status (null when none was read) and re-reads it on demand', async () => {
    const seen: (DesktopSyncStatus | null)[] = [];
    let refresh: ReducedComputerSyncPanelProps['refreshStatus'] | null = null;
    standIn('ReducedComputerSyncPanel', ({ status, refreshStatus }: ReducedComputerSyncPanelProps) => {
      seen.push(status);
      refresh = refreshStatus;
      return <p data-testid="panel-slot">{status?.state ?? 'none'}</p>;
    });
    const { calls, a } = serve({ status: () => json({ error: 'down' }, 500) });
    render(<SyncPage />);
    await settle();
    expect(screen.getByTestId('panel-slot').textContent).toBe('none');
    a.status = () => json({ state: 'online', desktopSyncRole: 'replica' });
    await act(async () => {
      await refresh!();
    });
    expect(hits(calls, '/api/sync/status')).toBe(2);
    expect(screen.getByTestId('panel-slot').textContent).toBe('online');
    expect(seen.at(-1)?.desktopSyncRole).toBe('replica');
  });

  it('shows the reduced computer sync panel: not running after a failed status read, and its actions re-read the page status', async () => {
    const { calls, a } = serve({ status: () => json({ error: 'down' }, 500) });
    render(<SyncPage />);
    await settle();
    fireEvent.click(screen.getByTestId('computer-sync-toggle'));
    expect(screen.getByTestId('computer-sync-toggle').textContent).toBe('Computer Syncoptional');
    expect(screen.getByTestId('computer-sync-engine').textContent).toBe('Computer-to-computer sync engine:Not running');

    a.status = () => json({ state: 'online', computerSyncPausedAfterReset: true, devices: [] });
    await tick(8_000);
    expect(screen.getByTestId('computer-sync-engine').textContent).toBe('Computer-to-computer sync engine:Running');
    a.status = () => json({ state: 'online', devices: [] });
    const before = calls.length;
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Restore from paired computer' }));
      await flush(30);
    });
    expect(calls.slice(before).map((c) => `${c.method} ${new URL(c.url).pathname}`)).toEqual([
      'POST /api/sync/resume',
      'GET /api/sync/status',
    ]);
    expect(screen.queryByTestId('computer-sync-post-reset')).toBeNull();
  });

  it('names the sync folder once it is read; leaving the page ends its read', async () => {
    const folderHint = () => screen.getByTestId('sync-upload-folder').textContent;
    let answer!: (r: Response) => void;
    const { calls, a } = serve({ mediaRoot: () => new Promise<Response>((r) => (answer = r)) });
    const first = render(<SyncPage />);
    await settle();
    expect(folderHint()).toContain('the sync folder shown under Settings');
    answer(json({ mediaRoot: '/home/lena/Tovrin' }));
    await settle();
    expect(folderHint()).toBe('Files arrive in /home/lena/Tovrin and are automatically indexed by the AI pipeline.');
    first.unmount();

    a.mediaRoot = () => new Promise<Response>(() => {});
    render(<SyncPage />).unmount();
    await settle();
    const reads = calls.filter((c) => new URL(c.url).pathname === '/api/settings/media-root');
    expect(reads).toHaveLength(2);
    expect(reads[1]!.signal?.aborted).toBe(true);
  });

  it('a status answer older than one already shown is dropped', async () => {
    const paused = { state: 'online', computerSyncPausedAfterReset: true, devices: [] };
    const { a } = serve({ status: () => json(paused) });
    render(<SyncPage />);
    await settle();
    fireEvent.click(screen.getByTestId('computer-sync-toggle'));
    let releaseOld!: (r: Response) => void;
    a.status = () => new Promise<Response>((r) => (releaseOld = r));
    await tick(8_000); // the poll's read hangs
    a.status = () => json({ state: 'online', devices: [] });
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Restore from paired computer' }));
      await flush(30);
    });
    expect(screen.queryByTestId('computer-sync-post-reset')).toBeNull();
    await act(async () => {
      releaseOld(json(paused));
      await flush(30);
    });
    expect(screen.queryByTestId('computer-sync-post-reset')).toBeNull();
  });
});
