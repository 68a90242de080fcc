import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { loadPageTexts } from '../../src/i18n';
import type { Language } from '../../src/i18n/language';
import { dispatchServerEvent } from '../../src/api/events';
import { toIngestionStatus } from '../../src/api/records';
import { DeveloperToolsTab } from '../../src/features/developer/DeveloperToolsTab';
import {
  applySyncStats,
  resetBlocker,
  toCleanupResult,
  toIntegrityResult,
  toMigrationPlan,
} from '../../src/features/developer/model';
import { FACE_CONFIDENCE_EVENT, FACE_CONFIDENCE_KEY } from '../../src/features/people/model';
import { useChatStore } from '../../src/stores/chatStore';
import { freshServerClient, inLanguage, json, leaveWhileItRuns, restoreTestEnv, routeServer, settle, type Handler } from './helpers';

const emit = (event: string, data?: unknown) => act(() => dispatchServerEvent(event, data));
const text = (id: string) => screen.getByTestId(id).textContent;
const idle = () => toIngestionStatus({ done: 10 });


function server(over: Record<string, Handler> = {}) {
  const routes: Record<string, Handler> = {
    'GET /api/ingestion/status': () => json(idle()),
    'GET /api/sync/status': () => json({ computerSyncPausedAfterReset: false }),
    ...over,
  };
  return routeServer(routes, { fallback: () => new Response('', { status: 404 }) });
}

const card = (id: string) => within(screen.getByTestId(id));
const resetButton = () => screen.getByTestId('reset-button') as HTMLButtonElement;

const plan = (n: number, over: Record<string, unknown> = {}) => ({
  count: n,
  mediaRoot: '/home/me/Tovrin',
  sampleItems: Array.from({ length: n }, (_, i) => ({ id: i, from: `/home/me/Tovrin/IMG_${i}.jpg`, to: `/home/me/Tovrin/Pixel/IMG_${i}.jpg` })),
  ...over,
});

beforeEach(() => {
  localStorage.clear();
  freshServerClient();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(restoreTestEnv);

describe('developer tools model', () => {
  it.each([
    [null, null],
    [{}, null],
    [{ errors: 4, done: 9 }, null],
    [{ indexing_paused: true, queued: 3 }, 'debug.reset.disabledSyncActive'],
    [{ queued: 1 }, 'debug.reset.disabledProcessingActive'],
    [{ thumbnailing: 1 }, 'debug.reset.disabledProcessingActive'],
    [{ thumbnailed: 1 }, 'debug.reset.disabledProcessingActive'],
    [{ processing: 1 }, 'debug.reset.disabledProcessingActive'],
  ])('reset blocker of %j', (s, key) => {
    expect(resetBlocker(s === null ? null : toIngestionStatus(s))).toBe(key);
  });

  it('sync:stats: counts from the payload, the rest from before', () => {
    const prev = toIngestionStatus({ done: 5, errors: 2, enriched: 3, stale_count: 1, queued: 9 });
    expect(applySyncStats(prev, { pending: 2, thumbnailing: 1, indexing_paused: true })).toMatchObject({
      queued: 2,
      thumbnailing: 1,
      thumbnailed: 0,
      processing: 0,
      done: 5,
      errors: 2,
      enriched: 3,
      stale_count: 1,
      indexing_paused: true,
    });
    expect(applySyncStats(prev, { done: 7, error: 0 })).toMatchObject({ done: 7, errors: 0, queued: 0, indexing_paused: false });
    expect(applySyncStats(null, 'garbage')).toEqual(toIngestionStatus({}));
    expect(applySyncStats(prev, { pending: '4', done: -1, indexing_paused: 'yes' })).toMatchObject({ queued: 0, done: 5, indexing_paused: false });
  });

  it.each([
    ['not an object', 'plan'],
    ['a list', [plan(1)]],
    ['null', null],
  ])('a migration answer that is %s fails', (_n, raw) => {
    expect(() => toMigrationPlan(raw)).toThrow();
  });

  it('a migration plan keeps only well-formed fields', () => {
    expect(
      toMigrationPlan({
        count: '3',
        mediaRoot: 5,
        unattributedAssignedCount: 2,
        unattributedTargetDevice: { displayName: 'Pixel', folderKey: 7 },
        backupPath: {},
        sampleItems: [{ id: 1, from: '/a', to: '/b' }, { from: '/c' }, 'x', { id: {}, from: '/d', to: '/e' }],
      }),
    ).toEqual({
      count: 0,
      mediaRoot: '',
      unattributedAssignedCount: 2,
      unattributedTargetDevice: null,
      backupPath: null,
      sampleItems: [
        { id: 1, from: '/a', to: '/b' },
        { id: '', from: '/d', to: '/e' },
      ],
    });
  });

  it('integrity and clean-up answers', () => {
    expect(toIntegrityResult({ total: 9, ok: 8, missing: 1, stale_name: -2, no_thumbnail: 'x' })).toEqual({ total: 9, ok: 8, stale_name: 0, missing: 1, no_thumbnail: 0 });
    expect(toCleanupResult({ deleted: ['a', 'b'], kept: 4 })).toEqual({ deleted: 2, kept: 4 });
    expect(toCleanupResult({ deleted: 7, kept: '4' })).toEqual({ deleted: 0, kept: 0 });
  });
});

describe('DeveloperToolsTab', () => {
  it('reset takes three clicks, clears the chat and shows the paused computer sync, which restores', async () => {
    useChatStore.getState().setMessages([{ id: 1, role: 'user', content: 'hi' }]);
    let resume: Handler = () => new Response('peer offline', { status: 503 });
    const s = server({
      'POST /api/debug/reset': () => json({ ok: true, diskCleanupFailed: false, computerSyncPaused: true }),
      'POST /api/sync/resume': (r) => resume(r),
    });
    render(<DeveloperToolsTab />);
    await settle();
    expect(resetButton().textContent).toBe('Reset all media data');
    fireEvent.click(resetButton());
    expect(resetButton().textContent).toBe('Yes, I understand');
    // Each question opens on Cancel: the same key pressed on, or held, never resets.
    expect(document.activeElement?.textContent).toBe('Cancel');
    resetButton().focus();
    fireEvent.click(resetButton());
    expect(resetButton().textContent).toBe('Delete everything now');
    expect(document.activeElement?.textContent).toBe('Cancel');
    expect(screen.getByTestId('reset-warning')).toBeTruthy();
    expect(s.count('POST /api/debug/reset')).toBe(0);
    fireEvent.click(resetButton());
    await settle();
    expect(s.count('POST /api/debug/reset')).toBe(1);
    expect(text('reset-result')).toBe('Reset complete. You can now upload fresh files.');
    expect(useChatStore.getState().messages).toEqual([]);

    const box = card('computer-sync-paused');
    fireEvent.click(box.getByRole('button', { name: 'Restore from paired computer' }));
    await settle();
    expect(box.getByText('Could not resume computer sync: peer offline')).toBeTruthy();
    resume = () => json({ ok: true });
    fireEvent.click(box.getByRole('button', { name: 'Restore from paired computer' }));
    await settle();
    expect(screen.queryByTestId('computer-sync-paused')).toBeNull();
  });

  it.each([
    ['first', 1],
    ['second', 2],
  ])('Cancel at the %s confirmation returns to the start and sends nothing', async (_n, clicks) => {
    const s = server();
    render(<DeveloperToolsTab />);
    await settle();
    for (let i = 0; i < clicks; i++) fireEvent.click(resetButton());
    fireEvent.click(card('debug-reset').getByRole('button', { name: 'Cancel' }));
    expect(resetButton().textContent).toBe('Reset all media data');
    fireEvent.click(resetButton());
    expect(resetButton().textContent).toBe('Yes, I understand');
    expect(s.count('POST /api/debug/reset')).toBe(0);
  });

  it('a reset whose disk clean-up failed is an error; a failed request too', async () => {
    const s = server({ 'POST /api/debug/reset': () => json({ diskCleanupFailed: true, diskCleanupError: 'EBUSY', computerSyncPaused: true }) });
    render(<DeveloperToolsTab />);
    await settle();
    for (let i = 0; i < 3; i++) fireEvent.click(resetButton());
    await settle();
    expect(text('reset-error')).toBe('Data reset, but some files on disk could not be deleted (EBUSY). Restart the app to retry.');
    expect(screen.queryByTestId('computer-sync-paused')).toBeNull();
    // From "error" the main button shows again and a new run needs all three clicks.
    expect(resetButton().textContent).toBe('Reset all media data');
    s.routes['POST /api/debug/reset'] = () => new Response('locked', { status: 500 });
    for (let i = 0; i < 3; i++) fireEvent.click(resetButton());
    await settle();
    expect(s.count('POST /api/debug/reset')).toBe(2);
    expect(text('reset-error')).toBe('Resetting the server failed: locked');
  });

  it('reset is refused while files wait or indexing is paused, and follows sync:stats', async () => {
    vi.useFakeTimers();
    const s = server({ 'GET /api/ingestion/status': () => json(toIngestionStatus({ processing: 2 })) });
    render(<DeveloperToolsTab />);
    await settle();
    expect(text('reset-blocker')).toBe('Reset is available after thumbnailing and indexing finish.');
    expect(resetButton().disabled).toBe(true);
    emit('sync:stats', { pending: 0, indexing_paused: true });
    expect(text('reset-blocker')).toBe('Reset is available after syncing finishes.');
    emit('sync:stats', { pending: 0 });
    expect(screen.queryByTestId('reset-blocker')).toBeNull();
    expect(resetButton().disabled).toBe(false);
    // The 5 s poll brings the server's view back.
    await act(async () => {
      await vi.advanceTimersByTimeAsync(5_000);
    });
    expect(s.count('GET /api/ingestion/status')).toBe(2);
    expect(text('reset-blocker')).toBe('Reset is available after thumbnailing and indexing finish.');
    fireEvent.click(resetButton());
    expect(resetButton().textContent).toBe('Reset all media data');
  });

  it.each([
    ['after the first confirmation', 1],
    ['after the second confirmation', 2],
    ['after a finished reset', 0],
  ])('work that starts %s disables the button and says why', async (_what, clicks) => {
    server({ 'POST /api/debug/reset': () => json({ ok: true }) });
    render(<DeveloperToolsTab />);
    await settle();
    if (clicks === 0) {
      for (let i = 0; i < 3; i++) fireEvent.click(resetButton());
      await settle();
      expect(screen.getByTestId('reset-result')).toBeTruthy();
    }
    for (let i = 0; i < clicks; i++) fireEvent.click(resetButton());
    emit('sync:stats', { pending: 3 });
    expect(text('reset-blocker')).toBe('Reset is available after thumbnailing and indexing finish.');
    expect(resetButton().disabled).toBe(true);
    expect(resetButton().textContent).toBe('Reset all media data');
  });

  it('migration: eight sample moves, moving only after the review box, and a new preview clears the tick', async () => {
    let execBody: unknown = null;
    const s = server({
      'GET /api/debug/flat-media-migration': () => json(plan(20)),
      'POST /api/debug/flat-media-migration/execute': (r) => {
        execBody = JSON.parse(String(r.body));
        return json(plan(20, { backupPath: '/data/backup.db' }));
      },
    });
    render(<DeveloperToolsTab />);
    await settle();
    const m = card('debug-migration');
    fireEvent.click(m.getByRole('button', { name: 'Preview migration' }));
    await settle();
    expect(text('migration-state')).toBe('Plan ready — 20 files will move.');
    expect(screen.getAllByTestId('migration-sample-item')).toHaveLength(8);
    expect(screen.getAllByTestId('migration-sample-item')[0].textContent).toBe('/home/me/Tovrin/IMG_0.jpg→ /home/me/Tovrin/Pixel/IMG_0.jpg');
    const execute = () => screen.getByTestId('migration-execute') as HTMLButtonElement;
    expect(execute().disabled).toBe(true);
    fireEvent.click(screen.getByTestId('migration-reviewed'));
    expect(execute().disabled).toBe(false);
    fireEvent.click(m.getByRole('button', { name: 'Preview migration' }));
    await settle();
    expect((screen.getByTestId('migration-reviewed') as HTMLInputElement).checked).toBe(false);
    expect(execute().disabled).toBe(true);
    fireEvent.click(screen.getByTestId('migration-reviewed'));
    fireEvent.click(execute());
    await settle();
    expect(execBody).toEqual({ confirmMigrationReviewed: true });
    expect(s.count('POST /api/debug/flat-media-migration/execute')).toBe(1);
    expect(text('migration-state')).toBe('Migration complete — 20 files moved.');
    expect(m.getByText('Database backup: /data/backup.db')).toBeTruthy();
    expect(screen.queryByTestId('migration-execute')).toBeNull();
  });

  it('migration: nothing to move offers no button; the single-phone warning; errors say the server\'s reason', async () => {
    const s = server({
      'GET /api/debug/flat-media-migration': () =>
        json(plan(0, { unattributedAssignedCount: 3, unattributedTargetDevice: { displayName: 'Pixel 8', folderKey: 'Pixel-8-81a0' } })),
    });
    render(<DeveloperToolsTab />);
    await settle();
    const m = card('debug-migration');
    fireEvent.click(m.getByRole('button', { name: 'Preview migration' }));
    await settle();
    expect(screen.queryByTestId('migration-execute')).toBeNull();
    expect(screen.queryByTestId('migration-reviewed')).toBeNull();
    expect(text('migration-unattributed')).toBe(
      '3 legacy files have no saved device attribution. Because only one device is paired, they will move into Pixel 8 (Pixel-8-81a0).',
    );
    s.routes['GET /api/debug/flat-media-migration'] = () => new Response('no media root', { status: 500 });
    fireEvent.click(m.getByRole('button', { name: 'Preview migration' }));
    await settle();
    expect(text('migration-error')).toBe('Error: no media root');
    expect(screen.queryByTestId('migration-plan')).toBeNull();
  });

  it('thumbnail integrity and orphan clean-up report what the server found', async () => {
    let integrity = { total: 10, ok: 7, stale_name: 1, missing: 0, no_thumbnail: 2 };
    server({
      'GET /api/debug/thumbnail-integrity': () => json(integrity),
      'POST /api/library/cleanup-orphaned-thumbs': () => json({ deleted: ['a.webp', 'b.webp'], kept: 40 }),
    });
    render(<DeveloperToolsTab />);
    await settle();
    fireEvent.click(card('debug-integrity').getByRole('button', { name: 'Check thumbnail integrity' }));
    await settle();
    expect(text('integrity-result')).toBe(
      'Issues found — 7/10 healthy• 1 stale (old ID-based name) — run Re-index Library to fix• 2 never thumbnailed — run Re-index Library to fix',
    );
    integrity = { total: 10, ok: 10, stale_name: 0, missing: 0, no_thumbnail: 0 };
    fireEvent.click(card('debug-integrity').getByRole('button', { name: 'Check thumbnail integrity' }));
    await settle();
    expect(text('integrity-result')).toBe('All thumbnails OK — 10/10 healthy');

    fireEvent.click(card('debug-cleanup').getByRole('button', { name: 'Clean up thumbnails' }));
    await settle();
    expect(text('cleanup-result')).toBe('Done — 2 orphaned files removed, 40 kept.');
  });

  it.each([
    ['its error field', () => json({ error: 'thumbnail folder is not readable' }, 500), 'thumbnail folder is not readable'],
    ['a proxy\'s page', () => new Response('<html><body>502 Bad Gateway</body></html>', { status: 502 }), 'HTTP 502'],
  ])('a refused integrity check or clean-up says the server\'s reason from %s, never the raw answer', async (_what, answer, reason) => {
    server({ 'GET /api/debug/thumbnail-integrity': answer, 'POST /api/library/cleanup-orphaned-thumbs': answer });
    render(<DeveloperToolsTab />);
    await settle();
    fireEvent.click(card('debug-integrity').getByRole('button', { name: 'Check thumbnail integrity' }));
    fireEvent.click(card('debug-cleanup').getByRole('button', { name: 'Clean up thumbnails' }));
    await settle();
    for (const id of ['integrity-error', 'cleanup-error']) {
      expect(text(id)).toContain(reason);
      expect(text(id)).not.toContain('API error');
      expect(text(id)).not.toContain('<');
    }
  });

  it.each([
    ['en', 0, 'Deleted 0 old sync sessions.'],
    ['en', 1, 'Deleted 1 old sync session.'],
    ['zh-CN', 1, '已删除 1 个旧同步会话。'],
    ['zh-TW', 3, '已刪除 3 個舊同步工作階段。'],
  ])('in %s the clean-up of %i old sessions is worded by its count', async (lng, deleted, said) => {
    server({ 'POST /api/debug/sync-history/delete-old': () => json({ deletedSessions: deleted }) });
    await loadPageTexts(lng as Language);
    await inLanguage(lng, async () => {
      render(<DeveloperToolsTab />);
      await settle();
      const h = card('debug-history');
      fireEvent.click(h.getAllByRole('button')[0]!);
      fireEvent.click(h.getAllByRole('button')[0]!);
      await settle();
      expect(text('history-result')).toBe(said);
    });
  });

  it('old sync history needs two clicks and starts over at the confirmation after a run', async () => {
    const s = server({ 'POST /api/debug/sync-history/delete-old': () => json({ deletedSessions: 4 }) });
    render(<DeveloperToolsTab />);
    await settle();
    const h = card('debug-history');
    fireEvent.click(h.getByRole('button', { name: 'Delete sync history older than 90 days' }));
    expect(document.activeElement?.textContent).toBe('Cancel');
    fireEvent.click(h.getByRole('button', { name: 'Cancel' }));
    fireEvent.click(h.getByRole('button', { name: 'Delete sync history older than 90 days' }));
    expect(s.count('POST /api/debug/sync-history/delete-old')).toBe(0);
    fireEvent.click(h.getByRole('button', { name: 'Delete old history' }));
    await settle();
    expect(text('history-result')).toBe('Deleted 4 old sync sessions.');
    fireEvent.click(h.getByRole('button', { name: 'Delete sync history older than 90 days' }));
    expect(screen.queryByTestId('history-result')).toBeNull();
    expect(h.getByRole('button', { name: 'Delete old history' })).toBeTruthy();
    expect(s.count('POST /api/debug/sync-history/delete-old')).toBe(1);
  });

  it('the face-confidence box stores the choice and announces it at once', async () => {
    server();
    const heard = vi.fn();
    window.addEventListener(FACE_CONFIDENCE_EVENT, heard);
    render(<DeveloperToolsTab />);
    await settle();
    const box = screen.getByTestId('face-confidence-toggle') as HTMLInputElement;
    expect(box.checked).toBe(false);
    fireEvent.click(box);
    expect(box.checked).toBe(true);
    expect(localStorage.getItem(FACE_CONFIDENCE_KEY)).toBe('true');
    expect(heard).toHaveBeenCalledTimes(1);
    window.removeEventListener(FACE_CONFIDENCE_EVENT, heard);
  });
});

describe('maintenance work started on the tab outlives it', () => {
  const jobs = [
    {
      job: 'the media move',
      route: 'POST /api/debug/flat-media-migration/execute',
      answer: () => json(plan(20)),
      start: async () => {
        fireEvent.click(card('debug-migration').getByRole('button', { name: 'Preview migration' }));
        await settle();
        fireEvent.click(screen.getByTestId('migration-reviewed'));
        fireEvent.click(screen.getByTestId('migration-execute'));
      },
      again: () => card('debug-migration').getByRole('button', { name: 'Preview migration' }),
      running: () => expect(text('migration-state')).toBe('Moving…'),
      result: 'migration-state',
      title: 'Migrating the media files',
      said: 'Migration complete — 20 files moved.',
    },
    {
      job: 'the thumbnail check',
      route: 'GET /api/debug/thumbnail-integrity',
      answer: () => json({ total: 5, ok: 5, stale_name: 0, missing: 0, no_thumbnail: 0 }),
      start: async () => fireEvent.click(card('debug-integrity').getByRole('button', { name: 'Check thumbnail integrity' })),
      again: () => card('debug-integrity').getByRole('button', { name: 'Checking…' }),
      running: () => undefined,
      result: 'integrity-result',
      title: 'Checking the thumbnails',
      said: 'All thumbnails OK — 5/5 healthy',
    },
    {
      job: 'the thumbnail clean-up',
      route: 'POST /api/library/cleanup-orphaned-thumbs',
      answer: () => json({ deleted: ['a.webp', 'b.webp'], kept: 3 }),
      start: async () => fireEvent.click(card('debug-cleanup').getByRole('button', { name: 'Clean up thumbnails' })),
      again: () => card('debug-cleanup').getByRole('button', { name: 'Cleaning…' }),
      running: () => undefined,
      result: 'cleanup-result',
      title: 'Cleaning up the thumbnails',
      said: 'Done — 2 orphaned files removed, 3 kept.',
    },
    {
      job: 'the history clean-up',
      route: 'POST /api/debug/sync-history/delete-old',
      answer: () => json({ deletedSessions: 4 }),
      start: async () => {
        fireEvent.click(card('debug-history').getByRole('button', { name: 'Delete sync history older than 90 days' }));
        fireEvent.click(card('debug-history').getByRole('button', { name: 'Delete old history' }));
      },
      again: () => card('debug-history').getByRole('button', { name: 'Deleting…' }),
      running: () => undefined,
      result: 'history-result',
      title: 'Cleaning up the sync history',
      said: 'Deleted 4 old sync sessions.',
    },
    {
      job: 'the reset',
      route: 'POST /api/debug/reset',
      answer: () => json({ ok: true, computerSyncPaused: false }),
      start: async () => {
        for (let i = 0; i < 3; i++) fireEvent.click(resetButton());
      },
      again: resetButton,
      running: () => expect(resetButton().textContent).toBe('Resetting…'),
      result: 'reset-result',
      title: 'Resetting the server',
      said: 'Reset complete. You can now upload fresh files.',
    },
  ];

  it.each(jobs)('$job: a later visit shows it running and sends no second; its end is said off the tab and shown on return', async ({ route, answer, start, again, running, result, title, said }) => {
    let finish!: () => void;
    const s = server({
      'GET /api/debug/flat-media-migration': () => json(plan(20)),
      [route]: () => new Promise<Response>((r) => (finish = () => r(answer()))),
    });
    await leaveWhileItRuns({
      mount: async () => {
        render(<DeveloperToolsTab />);
        await settle();
      },
      start: async () => {
        await start();
        await settle();
      },
      again: async () => {
        running();
        const button = again() as HTMLButtonElement;
        expect(button.disabled).toBe(true);
        fireEvent.click(button);
        await settle();
      },
      sent: () => s.count(route),
      end: async () => {
        finish();
        await settle();
      },
      job: title,
      said,
      failed: false,
      shown: () => expect(text(result)).toContain(said),
    });
  });
});
