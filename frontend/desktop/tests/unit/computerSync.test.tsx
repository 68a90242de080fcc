import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetApiClientForTests } from '../../src/api/client';
import { runShared, SHARED_WORK } from '../../src/api/sharedAction';
import { installPageFocus } from '../../src/components/pageFocus';
import { confirmPromotion, errorOf, promote, roleActionPath } from '../../src/features/computerSync/actions';
import i18n from '../../src/i18n';
import {
  ComputerSyncPanel,
  LocalChangesBox,
  REDUCED_PANEL,
  ReducedComputerSyncPanel,
  SYNC_ENGINE_INSTALL_COMMAND,
  checkNewPeerId,
  type ComputerSyncVariant,
  folderSyncDisplay,
  formatPeerId,
  isValidPeerId,
  toComputerSyncStatus,
} from '../../src/features/computerSync';
import { failedNames, localChangeSize, toLocalChanges, type DesktopSyncFolder } from '../../src/features/computerSync/model';
import { nativeConfirm, nativeErrorMessage } from '../../src/shell/nativeDialog';
import { flush, json, leaveWhileItRuns, restoreTestEnv, stubFetch, type RecordedFetch, frameNotices, mountNoticeFrame } from './helpers';

vi.mock('../../src/shell/nativeDialog', () => ({
  nativeConfirm: vi.fn(),
  nativeErrorMessage: vi.fn(async () => {}),
}));

const OWN = 'MFRGGZD-FMZTGQ3-LMNZXG6-3TPJ2XK-5DXOZ3H-ELMNOP2-QRSTUV3-WXYZAB4';
const PEER = 'KBQWY2L-FN5XW4Z-DSN5ZGK-3TMFZXG-2LNNRXW-O3DMNZS-GKY3DMM-ZTGQ2LA';
const bare = (id: string) => id.replace(/-/g, '');

const folder = (f: Partial<DesktopSyncFolder>): DesktopSyncFolder => ({
  state: 'idle',
  localFiles: 0,
  globalFiles: 0,
  needFiles: 0,
  needBytes: 0,
  errors: 0,
  ...f,
});

describe('device ids', () => {
  it.each([
    [bare(OWN), true],
    [OWN.toLowerCase(), true],
    [`${OWN}-`, true],
    [bare(OWN).slice(0, 55), false],
    [`${bare(OWN).slice(0, 55)}0`, false],
    [`${bare(OWN).slice(0, 55)}1`, false],
    [`${bare(OWN).slice(0, 55)}8`, false],
    [`${bare(OWN).slice(0, 55)}9`, false],
    [`${bare(OWN)}A`, false],
    [` ${bare(OWN)}`, false],
    ['', false],
  ])('isValidPeerId(%s) = %s', (id, ok) => {
    expect(isValidPeerId(id)).toBe(ok);
  });

  it('formatPeerId groups by seven whatever dashes it had', () => {
    expect(formatPeerId(bare(OWN))).toBe(OWN);
    expect(formatPeerId('ABC-DEFGHIJ-K')).toBe('ABCDEFG-HIJK');
    expect(formatPeerId('')).toBe('');
  });

  it.each([
    ['lower case with dashes is sent upper-cased with its dashes', ` ${PEER.toLowerCase()} `, { ok: true, deviceId: PEER }],
    ['55 characters', bare(PEER).slice(1), { ok: false, reason: 'invalid' }],
    ['own id without dashes', bare(OWN).toLowerCase(), { ok: false, reason: 'own' }],
    ['own id with odd dashes', `${bare(OWN).slice(0, 3)}-${bare(OWN).slice(3)}`, { ok: false, reason: 'own' }],
  ])('%s', (_what, input, expected) => {
    expect(checkNewPeerId(input, OWN)).toEqual(expected);
  });

  it('any id passes the own-id check while this computer has none', () => {
    expect(checkNewPeerId(PEER, '')).toEqual({ ok: true, deviceId: PEER });
  });
});

describe('folderSyncDisplay', () => {
  const up = [{ connected: true }];
  it.each([
    ['engine starting', 'starting', up, folder({}), { status: 'engine_offline' }],
    ['no connected peer', 'online', [{ connected: false }], folder({}), { status: 'peer_disconnected' }],
    ['no peers at all', 'online', [], folder({}), { status: 'peer_disconnected' }],
    ['no folder', 'online', up, null, { status: 'checking' }],
    ['folder without state', 'online', up, folder({ state: null }), { status: 'checking' }],
    ['paused wins over need', 'online', up, folder({ state: ' paused ', needFiles: 3 }), { status: 'paused' }],
    ['scanning', 'online', up, folder({ state: 'scanning' }), { status: 'scanning' }],
    ['sync-preparing', 'online', up, folder({ state: 'sync-preparing', needFiles: 2 }), { status: 'scanning' }],
    ['idle, nothing needed', 'online', up, folder({}), { status: 'up_to_date' }],
    ['files and bytes to receive', 'online', up, folder({ needFiles: 3, needBytes: 2_500_000 }), { status: 'receiving', count: 3, bytes: '2.5 MB' }],
    ['files only', 'online', up, folder({ needFiles: 1 }), { status: 'receiving', count: 1 }],
    ['bytes only', 'online', up, folder({ needBytes: 10 }), { status: 'receiving', count: 0, bytes: '10 B' }],
    ['negative and odd counts are 0', 'online', up, folder({ needFiles: -4, needBytes: NaN }), { status: 'up_to_date' }],
    ['another state with nothing needed', 'online', up, folder({ state: 'syncing' }), { status: 'checking' }],
  ] as const)('%s', (_what, engine, peers, f, expected) => {
    expect(folderSyncDisplay(engine, peers, f)).toEqual(expected);
  });
});

describe('reading the status answer', () => {
  it.each([
    ['null', null, { state: 'offline', isBackupCopy: false, devices: [], folder: null, deviceId: '' }],
    ['a list', [1, 2], { state: 'offline', devices: [] }],
    ['a state of another type', { state: 5 }, { state: 'offline' }],
    ['an unknown state', { state: 'exploded' }, { state: 'unknown' }],
    ['the replica role', { desktopSyncRole: 'replica' }, { isBackupCopy: true }],
    ['another role', { desktopSyncRole: 'REPLICA' }, { isBackupCopy: false }],
    ['flags given as text', { pairingConflictUnresolved: 'true', computerSyncPausedAfterReset: 1 }, { pairingConflictUnresolved: false, computerSyncPausedAfterReset: false }],
    ['devices not a list', { devices: { a: 1 } }, { devices: [] }],
    [
      'junk among the devices',
      { devices: [null, 'x', { name: 'no id' }, { deviceId: PEER, connected: 'yes', peerState: 7 }] },
      { devices: [{ deviceId: PEER, name: PEER, connected: false, peerState: null }] },
    ],
    ['folder as text', { folder: 'idle' }, { folder: null }],
    [
      'folder with odd counts',
      { folder: { state: 'idle', localFiles: '5', needFiles: -1, needBytes: Infinity, errors: 2 } },
      { folder: { state: 'idle', localFiles: 0, globalFiles: 0, needFiles: 0, needBytes: 0, errors: 2 } },
    ],
  ])('%s', (_what, raw, expected) => {
    expect(toComputerSyncStatus(raw)).toMatchObject(expected);
  });

  it('caps texts and the peer list', () => {
    const s = toComputerSyncStatus({
      errorMessage: 'e'.repeat(10_000),
      devices: Array.from({ length: 500 }, (_, i) => ({ deviceId: `P${i}`, name: 'n'.repeat(10_000) })),
    });
    expect(s.errorMessage).toHaveLength(512);
    expect(s.devices).toHaveLength(64);
    expect(s.devices[0]!.name).toHaveLength(512);
  });
});

describe('local changes', () => {
  it.each([
    ['null', null, { count: 0, files: [] }],
    ['count as text', { count: '3', files: [] }, { count: 0, files: [] }],
    ['fractional count', { count: 2.7 }, { count: 2, files: [] }],
    [
      'junk entries',
      { count: 2, files: [null, { name: 5 }, { name: '' }, { name: 'a.jpg', size: 'big' }, { name: 'b.jpg', size: 10 }] },
      { count: 2, files: [{ name: 'a.jpg', size: 0 }, { name: 'b.jpg', size: 10 }] },
    ],
  ])('%s', (_what, raw, expected) => {
    expect(toLocalChanges(raw)).toEqual(expected);
  });

  it.each([
    [0, '0 KB'],
    [2048, '2 KB'],
    [1_048_575, '1024 KB'],
    [1_048_576, '1.0 MB'],
    [3_000_000, '2.9 MB'],
    [-5, '0 KB'],
  ])('size %d reads %s', (bytes, text) => {
    expect(localChangeSize(bytes)).toBe(text);
  });

  it('failed names: texts or named objects, nothing else', () => {
    expect(failedNames({ failed: ['a', { name: 'b' }, 3, null, ''] })).toEqual(['a', 'b']);
    expect(failedNames({ failed: 'a' })).toEqual([]);
    expect(failedNames({})).toEqual([]);
  });
});

// ---- requests ---------------------------------------------------------------------

const path = (c: RecordedFetch) => new URL(c.url).pathname;
const answer = (status: number, body: unknown) =>
  new Response(typeof body === 'string' ? body : JSON.stringify(body), { status });

beforeEach(() => {
  resetApiClientForTests();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.mocked(nativeConfirm).mockReset();
  vi.mocked(nativeErrorMessage).mockClear();
});

afterEach(restoreTestEnv);

describe('promotion requests', () => {
  it.each([
    ['paused', answer(200, { paused: true }), { kind: 'done', paused: true }],
    ['paused as text', answer(200, { paused: 'true' }), { kind: 'done', paused: false }],
    ['still syncing', answer(409, { code: 'STILL_SYNCING', needFiles: 12, needBytes: 34 }), { kind: 'stillSyncing', needFiles: 12, needBytes: 34 }],
    ['still syncing without counts', answer(409, { code: 'STILL_SYNCING' }), { kind: 'stillSyncing', needFiles: 0, needBytes: 0 }],
    ['other failure with text', answer(500, { error: 'engine busy' }), { kind: 'failed', error: 'engine busy' }],
    ['failure without JSON', answer(502, '<html>bad gateway</html>'), { kind: 'failed', error: null }],
    ['failure with a blank error', answer(500, { error: '  ' }), { kind: 'failed', error: null }],
  ])('promote: %s', async (_what, res, expected) => {
    stubFetch(() => res);
    expect(await promote()).toEqual(expected);
  });

  it.each([
    ['resumed', answer(200, { outcome: 'resumed' }), { resumed: true }],
    ['another outcome, no code', answer(200, { outcome: 'paused' }), { resumed: false, error: null }],
    ['other peer, with text', answer(200, { outcome: 'paused', code: 'OTHER_PEER_EXISTS', error: 'Laptop is Primary' }), { resumed: false, error: 'Laptop is Primary' }],
    ['other peer, no text', answer(409, { code: 'OTHER_PEER_EXISTS' }), { resumed: false, error: null }],
    ['a failure that says resumed', answer(500, { outcome: 'resumed', error: 'x' }), { resumed: false, error: null }],
    ['not JSON', answer(200, 'resumed'), { resumed: false, error: null }],
  ])('confirm: %s', async (_what, res, expected) => {
    const { calls } = stubFetch(() => res);
    expect(await confirmPromotion(PEER)).toEqual(expected);
    expect(path(calls[0]!)).toBe(`/api/sync/devices/${PEER}/confirm-promotion`);
  });

  it('peer paths need a peer, and an id cannot reach another path', () => {
    expect(roleActionPath('self-demote', null)).toBe('/api/sync/self-demote');
    expect(roleActionPath('keep-primary', null)).toBeNull();
    expect(roleActionPath('check-role', '../../x?y')).toBe('/api/sync/devices/..%2F..%2Fx%3Fy/check-role');
  });

  it('errorOf caps a wall of text', () => {
    expect(errorOf({ error: 'x'.repeat(5000) })).toHaveLength(512);
    expect(errorOf({ error: 5 })).toBeNull();
  });
});

// ---- the panel ----------------------------------------------------------------------

interface Served {
  [route: string]: (req: RecordedFetch) => Response | Promise<Response>;
}

function serve(routes: Served) {
  return stubFetch((req) => {
    const key = `${req.method} ${path(req)}`;
    const handler = routes[key];
    return handler ? handler(req) : answer(404, { error: `no route ${key}` });
  });
}

const baseStatus = {
  state: 'online',
  deviceId: OWN,
  desktopSyncRole: 'primary',
  devices: [{ deviceId: PEER, name: 'Studio Backup', connected: true }],
  folder: { state: 'idle', localFiles: 10, globalFiles: 10, needFiles: 0, needBytes: 0, errors: 0 },
};

function renderPanel(raw: unknown, variant?: ComputerSyncVariant) {
  const reload = vi.fn();
  const panel = (next: unknown) => <ComputerSyncPanel status={toComputerSyncStatus(next)} reload={reload} variant={variant} />;
  const view = render(panel(raw));
  fireEvent.click(screen.getByTestId('computer-sync-toggle'));
  return { reload, container: view.container, rerender: (next: unknown) => view.rerender(panel(next)) };
}

const click = async (name: string | RegExp) => {
  await act(async () => {
    fireEvent.click(screen.getByRole('button', { name }));
    await flush(20);
  });
};

describe('computer sync panel', () => {
  it('is closed at first and opens from its header', () => {
    render(<ComputerSyncPanel status={toComputerSyncStatus(baseStatus)} reload={() => {}} />);
    expect(screen.getByTestId('computer-sync-panel').closest('[hidden]')).not.toBeNull();
    fireEvent.click(screen.getByTestId('computer-sync-toggle'));
    expect(screen.getByTestId('computer-sync-panel').closest('[hidden]')).toBeNull();
  });

  it('shows the grouped device id, the role, the engine, the folder and the peer', () => {
    renderPanel({ ...baseStatus, deviceId: bare(OWN), folder: { ...baseStatus.folder, errors: 1 } });
    expect(screen.getByTestId('computer-sync-device-id').textContent).toBe(OWN);
    expect(screen.getByTestId('computer-sync-engine').textContent).toBe('Sync engine:Running');
    expect(screen.getByText('Phones should sync to this computer. Backup Copy computers receive files from here.')).toBeTruthy();
    expect(screen.getByTestId('computer-sync-folder-state').textContent).toBe('Up to date');
    expect(screen.getByText('1 sync error')).toBeTruthy();
    expect(screen.getByTestId('paired-computer-state').textContent).toBe('Up to date');
    expect(screen.queryByTestId('promotion-area')).toBeNull();
  });

  it('with the engine starting: "Starting…", no folder card and no paired list', () => {
    renderPanel({ ...baseStatus, state: 'starting' });
    expect(screen.getByTestId('computer-sync-engine').textContent).toContain('Starting…');
    expect(screen.queryByTestId('computer-sync-folder')).toBeNull();
    expect(screen.queryByTestId('paired-computers')).toBeNull();
  });

  // Both forms of the panel word an unconnected peer and its folder alike.
  it.each([
    ['full', undefined],
    ['reduced', REDUCED_PANEL],
  ])('%s form: peers of an online engine without a connection wait for the peer; a rejected peer is red', (_form, variant) => {
    renderPanel({ ...baseStatus, devices: [{ deviceId: PEER, name: 'Laptop', connected: false, peerState: 'rejected' }] }, variant);
    expect(screen.getByTestId('paired-computer-state').textContent).toBe('Waiting for peer');
    expect(screen.getByTestId('computer-sync-folder-state').textContent).toBe('Waiting for peer');
    const detail = screen.getByText('Waiting for a paired computer to connect.', { selector: 'li p' });
    expect(detail.className).toContain('text-status-red');
  });

  it('the error box falls back to its own texts', () => {
    renderPanel({ ...baseStatus, state: 'error' });
    const box = screen.getByTestId('computer-sync-engine-error');
    expect(box.textContent).toContain('The sync engine could not start.');
    expect(box.textContent).toContain('Quit Tovrin Sync AI completely');
    expect(box.textContent).toContain('tovrin-sync-server.log');
  });

  describe('adding a computer', () => {
    it.each([
      ['55 characters', bare(PEER).slice(1), 'Invalid device ID — should be 56 base32 characters'],
      ['a digit 8', `${bare(PEER).slice(1)}8`, 'Invalid device ID — should be 56 base32 characters'],
      ["this computer's own id", bare(OWN), "Use the device ID from the other computer, not this computer's ID."],
    ])('refuses %s without a request', async (_what, id, text) => {
      const { calls } = serve({});
      renderPanel(baseStatus);
      fireEvent.change(screen.getByTestId('add-computer-id'), { target: { value: id } });
      await click('Add');
      expect(screen.getByTestId('add-computer-error').textContent).toBe(text);
      expect(calls).toHaveLength(0);
    });

    it('sends the id upper-cased with its dashes and the default name, then empties the form', async () => {
      const { calls } = serve({ 'POST /api/sync/devices': () => json({ ok: true }) });
      const { reload } = renderPanel(baseStatus);
      const id = 'abcdefg-hijklmn-opqrstu-vwxyz23-4567abc-defghij-klmnopq-rstuvwx';
      fireEvent.change(screen.getByTestId('add-computer-id'), { target: { value: `  ${id}` } });
      fireEvent.change(screen.getByTestId('add-computer-name'), { target: { value: '   ' } });
      await click('Add');
      expect(JSON.parse(String(calls[0]!.body))).toEqual({ deviceId: id.toUpperCase(), name: 'Desktop Device' });
      expect(reload).toHaveBeenCalledTimes(1);
      expect((screen.getByTestId('add-computer-id') as HTMLInputElement).value).toBe('');
    });

    it.each([
      ['the server text', () => answer(409, { error: 'That computer is already paired.' }), 'That computer is already paired.'],
      ['its own text for a body without error', () => answer(500, 'oops'), 'Failed to add device'],
      ['the transport message', () => Promise.reject(new TypeError('Failed to fetch')), 'Failed to fetch'],
    ])('a failure shows %s and keeps the inputs', async (_what, respond, text) => {
      serve({ 'POST /api/sync/devices': respond });
      const { reload } = renderPanel(baseStatus);
      fireEvent.change(screen.getByTestId('add-computer-id'), { target: { value: PEER } });
      await click('Add');
      expect(screen.getByTestId('add-computer-error').textContent).toBe(text);
      expect((screen.getByTestId('add-computer-id') as HTMLInputElement).value).toBe(PEER);
      expect(reload).not.toHaveBeenCalled();
    });

    it('the button waits for an id', () => {
      renderPanel(baseStatus);
      expect((screen.getByRole('button', { name: 'Add' }) as HTMLButtonElement).disabled).toBe(true);
    });
  });

  describe('removing a computer', () => {
    it('asks first; Cancel sends nothing; OK deletes and a failure shows the server text', async () => {
      const { calls } = serve({ [`DELETE /api/sync/devices/${PEER}`]: () => answer(500, { error: 'engine refused' }) });
      const { reload } = renderPanel(baseStatus);
      vi.mocked(nativeConfirm).mockResolvedValueOnce(false);
      await click('Remove');
      expect(calls).toHaveLength(0);
      expect(vi.mocked(nativeConfirm).mock.calls[0]).toEqual([
        'Remove Studio Backup from paired computers? This stops computer-to-computer sync with that computer. Files already copied on either computer are not deleted.',
        { title: 'Remove paired computer?', okLabel: 'Remove' },
      ]);
      vi.mocked(nativeConfirm).mockResolvedValueOnce(true);
      await click('Remove');
      expect(calls.map((c) => c.method)).toEqual(['DELETE']);
      expect(screen.getByText('engine refused')).toBeTruthy();
      expect(reload).not.toHaveBeenCalled();
    });

    it('a box that cannot be shown is reported and nothing is sent', async () => {
      const { calls } = serve({});
      renderPanel(baseStatus);
      vi.mocked(nativeConfirm).mockRejectedValueOnce('no dialog');
      await click('Remove');
      expect(nativeErrorMessage).toHaveBeenCalledWith('no dialog', 'Could not show the Remove confirmation. Please try again.');
      expect(calls).toHaveLength(0);
    });

    it('success reads the status again; a body without error falls back', async () => {
      let status = 200;
      serve({ [`DELETE /api/sync/devices/${PEER}`]: () => answer(status, status === 200 ? { ok: true } : 'nope') });
      const { reload } = renderPanel(baseStatus);
      vi.mocked(nativeConfirm).mockResolvedValue(true);
      await click('Remove');
      expect(reload).toHaveBeenCalledTimes(1);
      status = 500;
      await click('Remove');
      expect(screen.getByText('Failed to remove')).toBeTruthy();
    });
  });

  describe('role conflict', () => {
    const conflict = { ...baseStatus, pairingConflictUnresolved: true };

    it('without peers, keep-primary and check-role send nothing; self-demote still asks', async () => {
      const { calls } = serve({ 'POST /api/sync/self-demote': () => json({ ok: true }) });
      const { reload } = renderPanel({ ...conflict, devices: [] });
      await click('Keep this computer as Primary');
      await click('Check now');
      expect(calls).toHaveLength(0);
      await click('Set this computer to Backup Copy (read-only)');
      expect(calls.map(path)).toEqual(['/api/sync/self-demote']);
      expect(reload).toHaveBeenCalledTimes(1);
    });

    it('a failure shows the server text, else the panel text; the buttons share one running flag', async () => {
      let release!: (r: Response) => void;
      serve({
        [`POST /api/sync/devices/${PEER}/keep-primary`]: () => new Promise<Response>((r) => (release = r)),
        [`POST /api/sync/devices/${PEER}/check-role`]: () => answer(500, '{}'),
      });
      renderPanel(conflict);
      await click('Keep this computer as Primary');
      for (const name of ['Keep this computer as Primary', 'Check now', 'Set this computer to Backup Copy (read-only)']) {
        expect((screen.getByRole('button', { name }) as HTMLButtonElement).disabled).toBe(true);
      }
      await act(async () => {
        release(answer(409, { error: 'There is no role conflict to resolve.' }));
        await flush(20);
      });
      const refused = "Settling this computer's sync role failed: There is no role conflict to resolve.";
      expect(screen.getByText(refused)).toBeTruthy();
      await click('Check now');
      expect(screen.queryByText(refused)).toBeNull();
      expect(screen.getByText("Couldn't complete that action. Please try again.")).toBeTruthy();
    });

    it('is hidden while the engine is offline', () => {
      renderPanel({ ...conflict, state: 'offline' });
      expect(screen.queryByTestId('computer-sync-conflict')).toBeNull();
    });
  });

  describe('after a reset', () => {
    it.each([
      ['a Backup Copy restores', 'replica', 'Restore from paired computer'],
      ['a Primary resumes', 'primary', 'Resume sending to paired computer'],
    ])('%s through the resume request', async (_what, role, label) => {
      const { calls } = serve({ 'POST /api/sync/resume': () => answer(500, {}) });
      renderPanel({ ...baseStatus, desktopSyncRole: role, computerSyncPausedAfterReset: true });
      await click(label);
      expect(calls.map(path)).toContain('/api/sync/resume');
      expect(screen.getByText('Could not resume computer sync.')).toBeTruthy();
    });

    it('the button waits for a running engine', () => {
      renderPanel({ ...baseStatus, state: 'starting', computerSyncPausedAfterReset: true });
      expect((screen.getByRole('button', { name: 'Resume sending to paired computer' }) as HTMLButtonElement).disabled).toBe(true);
    });
  });

  describe('promotion', () => {
    const backup = { ...baseStatus, desktopSyncRole: 'replica' };

    it('refused as still syncing shows the blocked line with the count', async () => {
      serve({
        'POST /api/sync/promote': () => answer(409, { code: 'STILL_SYNCING', needFiles: 12, needBytes: 5 }),
        'GET /api/sync/local-changes': () => json({ count: 0, files: [] }),
      });
      renderPanel(backup);
      await click('Make this computer Primary');
      expect(screen.getByTestId('promotion-blocked').textContent).toBe(
        'This computer is still syncing (12 files remaining) — wait for it to catch up before promoting it to Primary.',
      );
    });

    it('paused: waits for the other computer; a confirm that does not resume says so; then it leaves the waiting state', async () => {
      let outcome: unknown = { outcome: 'paused' };
      serve({
        'POST /api/sync/promote': () => json({ ok: true, paused: true }),
        [`POST /api/sync/devices/${PEER}/confirm-promotion`]: () => json(outcome),
        'GET /api/sync/local-changes': () => json({ count: 0, files: [] }),
      });
      const { reload, rerender } = renderPanel(backup);
      await click('Make this computer Primary');
      expect(reload).toHaveBeenCalledTimes(1);
      // The server now calls this computer Primary; the waiting box stays.
      rerender(baseStatus);
      expect(screen.getByText('Waiting to confirm the other computer')).toBeTruthy();
      await click('Check again');
      expect(screen.getByText('The other computer still needs to be set to Backup Copy (read-only) first.')).toBeTruthy();
      outcome = { outcome: 'resumed' };
      await click('Check again');
      expect(screen.queryByTestId('promotion-awaiting')).toBeNull();
      expect(reload).toHaveBeenCalledTimes(2);
    });

    it('another failure shows the server text, else the panel text', async () => {
      let body: unknown = { error: 'engine busy' };
      serve({
        'POST /api/sync/promote': () => answer(500, body),
        'GET /api/sync/local-changes': () => json({ count: 0, files: [] }),
      });
      renderPanel(backup);
      await click('Make this computer Primary');
      expect(screen.getByTestId('promotion-error').textContent).toBe('Making this computer the primary failed: engine busy');
      body = 'not json';
      await click('Make this computer Primary');
      expect(screen.getByTestId('promotion-error').textContent).toBe("Couldn't make this computer Primary. Please try again.");
    });
  });

  // The panel's actions outlive it: a return finds them running and sends no second, and a
  // refusal answered after leaving is said where the user is and shown on the next visit.
  const button = (name: RegExp) => screen.getByRole('button', { name }) as HTMLButtonElement;
  it.each([
    {
      what: 'resume',
      status: { ...baseStatus, computerSyncPausedAfterReset: true },
      route: 'POST /api/sync/resume',
      name: /^(Resume sending to paired computer|Resuming…)$/,
      refusal: () => answer(409, { error: 'engine busy' }),
      job: 'Resuming computer sync',
      said: 'Resuming computer sync failed: engine busy',
      failed: true,
    },
    {
      what: 'a role answer',
      status: { ...baseStatus, pairingConflictUnresolved: true },
      route: `POST /api/sync/devices/${PEER}/keep-primary`,
      name: /^Keep this computer as Primary$/,
      refusal: () => answer(409, { error: 'There is no role conflict to resolve.' }),
      job: "Settling this computer's sync role",
      said: "Settling this computer's sync role failed: There is no role conflict to resolve.",
      failed: true,
    },
    {
      what: 'promotion',
      status: { ...baseStatus, desktopSyncRole: 'replica' },
      route: 'POST /api/sync/promote',
      name: /^(Make this computer Primary|Checking…)$/,
      refusal: () => answer(409, { code: 'STILL_SYNCING', needFiles: 12, needBytes: 5 }),
      job: 'Making this computer the primary',
      // A refusal the panel explains is told as its answer, not as a failure.
      said: 'This computer is still syncing (12 files remaining) — wait for it to catch up before promoting it to Primary.',
      failed: false,
    },
  ])('$what: a return while it runs sends no second; a refusal after leaving is said and shown', async ({ status, route, name, refusal, job, said, failed }) => {
    let release!: () => void;
    const { calls } = serve({
      [route]: () => new Promise<Response>((r) => (release = () => r(refusal()))),
      'GET /api/sync/local-changes': () => json({ count: 0, files: [] }),
    });
    const reloads: (() => void)[] = [];
    let panel!: HTMLElement;
    await leaveWhileItRuns({
      mount: async () => {
        const view = renderPanel(status);
        reloads.push(view.reload);
        panel = view.container;
        await act(async () => flush(20));
      },
      start: () => click(name),
      again: async () => {
        expect(button(name).disabled).toBe(true);
        await click(name);
      },
      sent: () => calls.filter((c) => `${c.method} ${path(c)}` === route).length,
      end: () => release(),
      job,
      said,
      failed,
      shown: () => {
        expect(within(panel).getByText(said)).toBeTruthy();
        expect(button(name).disabled).toBe(false);
        for (const reload of reloads) expect(reload).not.toHaveBeenCalled();
      },
    });
  });

  it('a refusal that ends while the panel is collapsed is said app-wide, and shown when the panel opens', async () => {
    mountNoticeFrame();
    serve({ 'GET /api/sync/local-changes': () => json({ count: 0, files: [] }) });
    const { container } = render(<ComputerSyncPanel status={toComputerSyncStatus({ ...baseStatus, computerSyncPausedAfterReset: true })} reload={vi.fn()} />);
    await act(async () => {
      await runShared(SHARED_WORK.computerSyncResume, '[test]', async () => {
        throw new Error('API error 409: {"error":"engine busy"}');
      });
    });
    expect(frameNotices().map((n) => [n.text, n.failed])).toEqual([['Resuming computer sync failed: engine busy', true]]);
    await act(async () => {
      fireEvent.click(screen.getByTestId('computer-sync-toggle'));
      await flush(20);
    });
    expect(within(container).getByText('Resuming computer sync failed: engine busy')).toBeTruthy();
  });

  it('a rescan that ends while a later visit is shown reads the status there 2 s later', async () => {
    vi.useFakeTimers();
    let release!: () => void;
    serve({ 'POST /api/sync/scan': () => new Promise<Response>((r) => (release = () => r(json({ ok: true })))) });
    renderPanel(baseStatus);
    await click('Rescan folder');
    cleanup();
    const { reload } = renderPanel(baseStatus);
    expect(button(/^Scanning…$/).disabled).toBe(true);
    await act(async () => {
      release();
      await flush(20);
    });
    expect(button(/^Rescan folder$/).disabled).toBe(false);
    await act(async () => vi.advanceTimersByTimeAsync(2_000));
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it('rescan: the request, then the status again 2 s later', async () => {
    vi.useFakeTimers();
    let release!: (r: Response) => void;
    serve({ 'POST /api/sync/scan': () => new Promise<Response>((r) => (release = r)) });
    const { reload } = renderPanel(baseStatus);
    await click('Rescan folder');
    expect((screen.getByRole('button', { name: 'Scanning…' }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => {
      release(answer(500, {}));
      await flush(20);
    });
    expect(screen.getByRole('button', { name: 'Rescan folder' })).toBeTruthy();
    await act(async () => vi.advanceTimersByTimeAsync(1_999));
    expect(reload).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(reload).toHaveBeenCalledTimes(1);
  });
});

describe('LocalChangesBox', () => {
  const files = [
    { name: 'DCIM/a.jpg', size: 2048 },
    { name: 'DCIM/b.jpg', size: 3_000_000 },
  ];

  beforeEach(() => vi.useFakeTimers());

  const reads = (calls: RecordedFetch[]) => calls.filter((c) => c.method === 'GET').length;

  it('reads at once and every 15 s while active, says a failed read in the box, and hides without changes', async () => {
    let next: () => Response = () => json({ count: 2, files });
    const { calls } = serve({ 'GET /api/sync/local-changes': () => next() });
    const view = render(<LocalChangesBox active />);
    await act(async () => flush(20));
    expect(screen.getByTestId('local-changes-count').textContent).toBe('2 items on this computer differ from Primary');
    expect(screen.getByTestId('local-changes-list').textContent).toContain('DCIM/b.jpg2.9 MB');
    next = () => answer(500, 'down');
    await act(async () => vi.advanceTimersByTimeAsync(15_000));
    expect(reads(calls)).toBe(2);
    // Neither the stale list nor an empty box: the failure, in the box.
    expect(screen.getByTestId('local-changes-read-failed').textContent).toContain('Could not load: down');
    expect(screen.queryByTestId('local-changes-count')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Restore to match' })).toBeNull();
    next = () => json({ count: 0, files: [] });
    await act(async () => vi.advanceTimersByTimeAsync(15_000));
    expect(reads(calls)).toBe(3);
    expect(screen.queryByTestId('local-changes-box')).toBeNull();
    view.rerender(<LocalChangesBox active={false} />);
    await act(async () => vi.advanceTimersByTimeAsync(60_000));
    expect(reads(calls)).toBe(3);
  });

  it('a first read that fails is said with a retry that reads again, and leaving ends the failure', async () => {
    let next: () => Response | Promise<Response> = () => Promise.reject(new TypeError('Failed to fetch'));
    const { calls } = serve({ 'GET /api/sync/local-changes': () => next() });
    const view = render(<LocalChangesBox active />);
    await act(async () => flush(20));
    const failed = screen.getByTestId('local-changes-read-failed');
    expect(within(failed).getByRole('alert').textContent).toBe('Could not load: The server could not be reached');
    next = () => json({ count: 1, files: [files[0]] });
    await click('Try again');
    expect(reads(calls)).toBe(2);
    expect(screen.queryByTestId('local-changes-read-failed')).toBeNull();
    expect(screen.getByTestId('local-changes-count').textContent).toBe('1 item on this computer differs from Primary');

    next = () => answer(503, {});
    await act(async () => vi.advanceTimersByTimeAsync(15_000));
    expect(screen.getByTestId('local-changes-read-failed')).toBeTruthy();
    view.rerender(<LocalChangesBox active={false} />);
    expect(screen.queryByTestId('local-changes-box')).toBeNull();
  });

  // What a restore or removal that an earlier visit started changed is read as soon as it ends, not at the next poll.
  it.each([
    {
      what: 'a restore',
      route: 'POST /api/sync/local-changes/revert',
      start: () => click('Restore to match'),
      left: { count: 0, files: [] },
      shown: null,
    },
    {
      what: 'a removal',
      route: 'POST /api/sync/local-changes/force-remove',
      start: async () => {
        await click('Remove these items from this computer');
        await click('Delete permanently');
      },
      left: { count: 1, files: [files[1]] },
      shown: '1 item on this computer differs from Primary',
    },
  ])('$what an earlier visit started, ending while the box is shown again, reads the changes again', async ({ route, start, left, shown }) => {
    let listed: unknown = { count: 2, files };
    let release!: () => void;
    const { calls } = serve({
      'GET /api/sync/local-changes': () => json(listed),
      [route]: () => new Promise<Response>((r) => (release = () => r(json({ ok: true, failed: [] })))),
    });
    render(<LocalChangesBox active />);
    await act(async () => flush(20));
    await start();
    cleanup();
    render(<LocalChangesBox active />);
    await act(async () => flush(20));
    expect(screen.getByTestId('local-changes-count').textContent).toBe('2 items on this computer differ from Primary');
    const before = reads(calls);
    listed = left;
    await act(async () => {
      release();
      await flush(20);
    });
    expect(reads(calls)).toBe(before + 1);
    expect(screen.queryByTestId('local-changes-count')?.textContent ?? null).toBe(shown);
  });

  it('in the panel, reads only while the panel is open', async () => {
    const { calls } = serve({ 'GET /api/sync/local-changes': () => json({ count: 1, files: [files[0]] }) });
    const status = toComputerSyncStatus({ ...baseStatus, desktopSyncRole: 'replica' });
    render(<ComputerSyncPanel status={status} reload={vi.fn()} />);
    await act(async () => vi.advanceTimersByTimeAsync(60_000));
    expect(reads(calls)).toBe(0);
    fireEvent.click(screen.getByTestId('computer-sync-toggle'));
    await act(async () => flush(20));
    expect(reads(calls)).toBe(1);
    expect(screen.getByTestId('local-changes-count').textContent).toBe('1 item on this computer differs from Primary');
    fireEvent.click(screen.getByTestId('computer-sync-toggle'));
    await act(async () => vi.advanceTimersByTimeAsync(60_000));
    expect(reads(calls)).toBe(1);
  });

  it('restore whose count stays above 0 reads four times, 2 s apart, and shows what is left', async () => {
    const { calls } = serve({
      'GET /api/sync/local-changes': () => json({ count: 1, files: [files[0]] }),
      'POST /api/sync/local-changes/revert': () => json({ ok: true }),
    });
    render(<LocalChangesBox active />);
    await act(async () => flush(20));
    const before = reads(calls);
    await click('Restore to match');
    expect(reads(calls)).toBe(before + 1);
    await act(async () => vi.advanceTimersByTimeAsync(6_000));
    expect(reads(calls)).toBe(before + 4);
    expect(screen.getByTestId('local-changes-count').textContent).toBe('1 item on this computer differs from Primary');
    await act(async () => vi.advanceTimersByTimeAsync(2_000));
    expect(reads(calls)).toBe(before + 4);
  });

  it('leaving the view during the restore rechecks ends them', async () => {
    const { calls } = serve({
      'GET /api/sync/local-changes': () => json({ count: 1, files: [files[0]] }),
      'POST /api/sync/local-changes/revert': () => json({ ok: true }),
    });
    const view = render(<LocalChangesBox active />);
    await act(async () => flush(20));
    const before = reads(calls);
    await click('Restore to match');
    expect(reads(calls)).toBe(before + 1);
    view.unmount();
    await act(async () => vi.advanceTimersByTimeAsync(10_000));
    expect(reads(calls)).toBe(before + 1);
  });

  it('restore stops early when the count reaches 0, and a failed restore shows its text', async () => {
    let count = 2;
    let revert = () => json({ ok: true });
    const { calls } = serve({
      'GET /api/sync/local-changes': () => json({ count, files: count ? files : [] }),
      'POST /api/sync/local-changes/revert': () => revert(),
    });
    render(<LocalChangesBox active />);
    await act(async () => flush(20));
    revert = () => answer(500, {});
    await click('Restore to match');
    expect(screen.getByTestId('local-changes-error').textContent).toBe("Couldn't restore. Please try again.");
    revert = () => json({ ok: true });
    count = 0;
    const before = reads(calls);
    await click('Restore to match');
    await act(async () => vi.advanceTimersByTimeAsync(6_000));
    expect(reads(calls)).toBe(before + 1);
    expect(screen.queryByTestId('local-changes-box')).toBeNull();
  });

  it('a recheck after a restore that fails is said in the box, neither as the list from before nor as no changes', async () => {
    let next: () => Response = () => json({ count: 2, files });
    const { calls } = serve({
      'GET /api/sync/local-changes': () => next(),
      'POST /api/sync/local-changes/revert': () => json({ ok: true }),
    });
    render(<LocalChangesBox active />);
    await act(async () => flush(20));
    next = () => answer(500, 'down');
    await click('Restore to match');
    const failed = screen.getByTestId('local-changes-read-failed');
    expect(within(failed).getByRole('alert').textContent).toBe("Couldn't check the items again after the restore: down");
    expect(screen.queryByTestId('local-changes-count')).toBeNull();
    // One failed recheck ends them: no more reads until asked.
    const after = reads(calls);
    await act(async () => vi.advanceTimersByTimeAsync(6_000));
    expect(reads(calls)).toBe(after);
    next = () => json({ count: 1, files: [files[0]] });
    await click('Try again');
    expect(screen.queryByTestId('local-changes-read-failed')).toBeNull();
    expect(screen.getByTestId('local-changes-count').textContent).toBe('1 item on this computer differs from Primary');
  });

  it('the removal question opens on Cancel, and Cancel goes back to the button that asked it', async () => {
    vi.spyOn(HTMLElement.prototype, 'getClientRects').mockReturnValue([new DOMRect(0, 0, 10, 10)] as unknown as DOMRectList);
    const uninstall = installPageFocus();
    const { calls } = serve({ 'GET /api/sync/local-changes': () => json({ count: 2, files }) });
    try {
      render(<LocalChangesBox active />);
      await act(async () => flush(20));
      const focusedText = () => document.activeElement?.textContent;
      screen.getByRole('button', { name: 'Remove these items from this computer' }).focus();
      await click('Remove these items from this computer');
      // "Delete permanently" comes first: a second Return here would have removed the files.
      expect(focusedText()).toBe('Cancel');
      (document.activeElement as HTMLElement).click();
      await act(async () => flush(20));
      expect(focusedText()).toBe('Remove these items from this computer');
      expect(calls.some((c) => c.url.includes('force-remove'))).toBe(false);
    } finally {
      uninstall();
    }
  });

  it('a periodic read that started before an action cannot overwrite its outcome', async () => {
    let hold: ((r: Response) => void) | null = null;
    let count = 2;
    serve({
      'GET /api/sync/local-changes': () =>
        hold === null ? json({ count, files: count ? files : [] }) : new Promise<Response>((r) => (hold = r)),
      'POST /api/sync/local-changes/force-remove': () => json({ ok: true, failed: [] }),
    });
    render(<LocalChangesBox active />);
    await act(async () => flush(20));
    hold = () => {};
    await act(async () => vi.advanceTimersByTimeAsync(15_000)); // a read now hangs
    const stale = hold;
    hold = null;
    count = 0;
    await click('Remove these items from this computer');
    await click('Delete permanently');
    expect(screen.queryByTestId('local-changes-box')).toBeNull();
    await act(async () => {
      stale(json({ count: 2, files }));
      await flush(20);
    });
    expect(screen.queryByTestId('local-changes-box')).toBeNull();
  });

  // Both outlive the box: a return shows it busy and sends no second; a refusal after leaving is said and shown.
  it.each([
    {
      what: 'restore',
      route: 'POST /api/sync/local-changes/revert',
      start: () => click('Restore to match'),
      busy: 'Restoring…',
      again: () => click('Restoring…'),
      job: 'Restoring the local changes',
      said: 'Restoring the local changes failed: engine busy',
    },
    {
      what: 'remove',
      route: 'POST /api/sync/local-changes/force-remove',
      start: async () => {
        await click('Remove these items from this computer');
        await click('Delete permanently');
      },
      busy: 'Remove these items from this computer',
      again: () => click('Remove these items from this computer'),
      job: 'Removing the local changes',
      said: 'Removing the local changes failed: engine busy',
    },
  ])('$what: a return while it runs sends no second; a refusal after leaving is said and shown', async ({ route, start, busy, again, job, said }) => {
    let release!: () => void;
    const { calls } = serve({
      'GET /api/sync/local-changes': () => json({ count: 2, files }),
      [route]: () => new Promise<Response>((r) => (release = () => r(answer(409, { error: 'engine busy' })))),
    });
    await leaveWhileItRuns({
      mount: async () => {
        render(<LocalChangesBox active />);
        await act(async () => flush(20));
      },
      start,
      again: async () => {
        expect((screen.getByRole('button', { name: busy }) as HTMLButtonElement).disabled).toBe(true);
        await again();
        expect(screen.queryByTestId('local-changes-confirm')).toBeNull();
      },
      sent: () => calls.filter((c) => `${c.method} ${path(c)}` === route).length,
      end: () => release(),
      job,
      said,
      shown: () => expect(screen.getByTestId('local-changes-error').textContent).toBe(said),
    });
  });

  it('remove asks with the list, names what could not be deleted, and keeps the confirmation on failure', async () => {
    let result: () => Response = () => answer(500, {});
    const { calls } = serve({
      'GET /api/sync/local-changes': () => json({ count: 2, files }),
      'POST /api/sync/local-changes/force-remove': () => result(),
    });
    render(<LocalChangesBox active />);
    await act(async () => flush(20));
    await click('Remove these items from this computer');
    const confirm = screen.getByTestId('local-changes-confirm');
    expect(confirm.textContent).toContain('Permanently delete 2 items on this computer?');
    expect(confirm.textContent).toContain('DCIM/a.jpg, DCIM/b.jpg');
    expect((screen.getByRole('button', { name: 'Restore to match' }) as HTMLButtonElement).disabled).toBe(true);

    await click('Delete permanently');
    expect(screen.getByTestId('local-changes-error').textContent).toBe("Couldn't remove those items. Please try again.");
    expect(screen.getByTestId('local-changes-confirm')).toBeTruthy();

    result = () => json({ ok: true, failed: ['DCIM/a.jpg', 'DCIM/b.jpg'] });
    await click('Delete permanently');
    const sent = calls.filter((c) => c.method === 'POST').map((c) => JSON.parse(String(c.body)));
    expect(sent.at(-1)).toEqual({ names: ['DCIM/a.jpg', 'DCIM/b.jpg'] });
    expect(screen.queryByTestId('local-changes-confirm')).toBeNull();
    expect(screen.getByTestId('local-changes-error').textContent).toBe(
      "Removed most items, but couldn't remove: DCIM/a.jpg, DCIM/b.jpg. Try again or handle them manually.",
    );
  });

  it('a transport failure of remove is logged and told', async () => {
    const warn = vi.mocked(console.warn);
    serve({
      'GET /api/sync/local-changes': () => json({ count: 1, files: [files[0]] }),
      'POST /api/sync/local-changes/force-remove': () => Promise.reject(new TypeError('Failed to fetch')),
    });
    render(<LocalChangesBox active />);
    await act(async () => flush(20));
    await click('Remove these items from this computer');
    expect(screen.getByTestId('local-changes-confirm').textContent).toContain('Permanently delete 1 item on this computer?');
    await click('Delete permanently');
    expect(warn).toHaveBeenCalledWith('[DevicesPage] local-changes force-remove failed:', 'Failed to fetch');
    expect(screen.getByTestId('local-changes-error').textContent).toBe('Removing the local changes failed: The server could not be reached');
  });
});

// ---- the reduced form of the older sync page ------------------------------------------------

describe('reduced computer sync panel', () => {
  const reduced = (raw: unknown) => renderPanel(raw, REDUCED_PANEL);
  const text = (id: string) => screen.getByTestId(id).textContent;

  it('has its own header, description and labels, and no role box, promotion or local changes', async () => {
    const { calls } = serve({ 'GET /api/sync/local-changes': () => json({ count: 2, files: [{ name: 'a.jpg', size: 1 }] }) });
    reduced({ ...baseStatus, desktopSyncRole: 'replica', folder: { ...baseStatus.folder, needFiles: 3, needBytes: 2_500_000, errors: 2 } });
    await act(async () => flush(20));
    expect(text('computer-sync-toggle')).toBe('Computer Syncoptional');
    expect(text('computer-sync-optional')).toBe('optional');
    expect(text('computer-sync-description')).toBe('Sync files between two computers over Wi-Fi. Not needed for phone sync.');
    expect(text('computer-sync-engine')).toBe('Computer-to-computer sync engine:Running');
    expect(screen.getByText("This computer's device ID")).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Copy' })).toBeTruthy();
    expect(text('computer-sync-folder-state')).toBe('Receiving');
    expect(text('computer-sync-folder-detail')).toBe('3 files remaining · 2.5 MB');
    const figures = screen.getByTestId('computer-sync-folder').querySelectorAll('dt');
    expect(Array.from(figures, (f) => f.textContent)).toEqual(['On this computer', 'Total files', 'To sync']);
    expect(screen.getByText('2 sync errors')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Rescan folder' })).toBeTruthy();
    expect(screen.getByText('Paired computers')).toBeTruthy();
    expect(text('paired-computer-state')).toBe('Receiving');
    expect(screen.getByText('Add another computer')).toBeTruthy();
    expect(screen.getByText('This is usually done from your Primary computer.')).toBeTruthy();
    expect(screen.getByTestId('add-computer-id').getAttribute('placeholder')).toBe("Device ID from the other computer's Sync tab");
    expect(screen.getByTestId('add-computer-name').getAttribute('placeholder')).toBe('Name (e.g. Work Laptop)');

    expect(screen.queryByTestId('computer-sync-role')).toBeNull();
    expect(screen.queryByTestId('promotion-area')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Make this computer Primary' })).toBeNull();
    expect(screen.queryByTestId('local-changes-box')).toBeNull();
    expect(calls).toHaveLength(0);
  });

  it.each([
    ['an unknown state', { state: 'exploded' }, 'Not running'],
    ['no state', {}, 'Not running'],
    ['starting', { state: 'starting' }, 'Starting…'],
    ['not installed', { state: 'not_installed' }, 'Not installed'],
    ['error', { state: 'error' }, 'Error'],
  ])('the engine row for %s reads %s', (_what, raw, word) => {
    reduced(raw);
    expect(text('computer-sync-engine')).toBe(`Computer-to-computer sync engine:${word}`);
  });

  it('without a status read yet the engine is not running and nothing needs a running engine', () => {
    render(<ReducedComputerSyncPanel status={null} refreshStatus={async () => {}} />);
    fireEvent.click(screen.getByTestId('computer-sync-toggle'));
    expect(text('computer-sync-engine')).toBe('Computer-to-computer sync engine:Not running');
    expect(screen.queryByTestId('paired-computers')).toBeNull();
    expect(screen.queryByTestId('computer-sync-folder')).toBeNull();
  });

  it('not installed: its own hint with the install command; error: the fallback texts and the log path', () => {
    const { rerender } = reduced({ state: 'not_installed' });
    expect(text('computer-sync-not-installed')).toBe(`To enable computer-to-computer sync, run:${SYNC_ENGINE_INSTALL_COMMAND}`);
    rerender({ state: 'error' });
    expect(text('computer-sync-engine-error')).toBe(
      'The sync engine could not start.' +
        'Quit Tovrin Sync AI completely, then reopen it. If the problem continues, check the server log.' +
        'Server log: ~/.local/share/com.marwend.tovrinsyncai/logs/tovrin-sync-server.log',
    );
  });

  it('the copy button copies the grouped id and reads "Copied!" for 2 s', async () => {
    vi.useFakeTimers();
    const writeText = vi.fn(async () => {});
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } });
    reduced({ ...baseStatus, deviceId: bare(OWN) });
    await click('Copy');
    expect(writeText).toHaveBeenCalledWith(OWN);
    expect(screen.getByRole('button', { name: 'Copied!' })).toBeTruthy();
    await act(async () => vi.advanceTimersByTimeAsync(1_999));
    expect(screen.getByRole('button', { name: 'Copied!' })).toBeTruthy();
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(screen.getByRole('button', { name: 'Copy' })).toBeTruthy();
  });

  describe('after a reset', () => {
    it.each([['primary'], ['replica']])('a %s restores from the paired computer', async (role) => {
      let respond: () => Response | Promise<Response> = () => answer(500, 'not json');
      const { calls } = serve({ 'POST /api/sync/resume': () => respond() });
      const { reload } = reduced({ ...baseStatus, desktopSyncRole: role, computerSyncPausedAfterReset: true });
      const box = screen.getByTestId('computer-sync-post-reset');
      expect(box.textContent).toBe(
        'Computer sync is paused after reset' +
          'Reset cleared this computer only. Paired computers keep their copies until you choose to restore or reconnect.' +
          'Restore from paired computer',
      );
      await click('Restore from paired computer');
      expect(calls.map(path)).toEqual(['/api/sync/resume']);
      expect(box.textContent).toContain('Could not resume computer sync.');
      expect(reload).not.toHaveBeenCalled();

      let release!: (r: Response) => void;
      respond = () => new Promise<Response>((r) => (release = r));
      await click('Restore from paired computer');
      expect(box.textContent).not.toContain('Could not resume computer sync.');
      expect((screen.getByRole('button', { name: 'Restoring…' }) as HTMLButtonElement).disabled).toBe(true);
      await act(async () => {
        release(json({ ok: true }));
        await flush(20);
      });
      expect(reload).toHaveBeenCalledTimes(1);
    });

    it('the server text wins over the fallback, and the button waits for a running engine', async () => {
      serve({ 'POST /api/sync/resume': () => answer(409, { error: 'The sync engine is not running.' }) });
      const { rerender } = reduced({ ...baseStatus, computerSyncPausedAfterReset: true });
      await click('Restore from paired computer');
      expect(screen.getByText('Resuming computer sync failed: The sync engine is not running.')).toBeTruthy();
      rerender({ ...baseStatus, state: 'starting', computerSyncPausedAfterReset: true });
      expect((screen.getByRole('button', { name: 'Restore from paired computer' }) as HTMLButtonElement).disabled).toBe(true);
    });
  });

  describe('default name and fallback errors', () => {
    afterEach(async () => {
      await i18n.changeLanguage('en');
    });

    it.each([
      ['the reduced form', REDUCED_PANEL, 'Desktop Device'],
      ['the devices form', undefined, '桌面设备'],
    ])('%s names an unnamed computer %s in Chinese too', async (_what, variant, name) => {
      await i18n.changeLanguage('zh-CN');
      const { calls } = serve({ 'POST /api/sync/devices': () => json({ ok: true }) });
      renderPanel(baseStatus, variant);
      fireEvent.change(screen.getByTestId('add-computer-id'), { target: { value: bare(PEER) } });
      await act(async () => {
        fireEvent.submit(screen.getByTestId('add-computer-form'));
        await flush(20);
      });
      expect(JSON.parse(String(calls[0]!.body))).toEqual({ deviceId: bare(PEER), name });
    });

    it.each([
      ['without an error text', () => answer(500, { ok: false }), 'Failed to remove device'],
      ['not JSON', () => answer(502, '<html>'), 'Failed to remove device'],
      ['with the server text', () => answer(404, { error: 'That computer is not paired.' }), 'That computer is not paired.'],
    ])('a failed removal %s reads %s', async (_what, respond, shown) => {
      serve({ [`DELETE /api/sync/devices/${PEER}`]: respond });
      const { reload } = reduced(baseStatus);
      vi.mocked(nativeConfirm).mockResolvedValueOnce(true);
      await click('Remove');
      expect(vi.mocked(nativeConfirm).mock.calls[0]).toEqual([
        'Remove Studio Backup from paired computers? This stops computer-to-computer sync with that computer. Files already copied on either computer are not deleted.',
        { title: 'Remove paired computer?', okLabel: 'Remove' },
      ]);
      expect(text('paired-computers-error')).toBe(shown);
      expect(reload).not.toHaveBeenCalled();
    });

    it('a failed add without an error text, and the id checks, read their texts', async () => {
      serve({ 'POST /api/sync/devices': () => answer(500, {}) });
      reduced(baseStatus);
      const id = screen.getByTestId('add-computer-id');
      for (const [typed, shown] of [
        ['ABC', 'Invalid device ID — should be 56 base32 characters'],
        [OWN.toLowerCase(), "Use the device ID from the other computer, not this computer's ID."],
        [PEER, 'Failed to add device'],
      ]) {
        fireEvent.change(id, { target: { value: typed } });
        await click('Add');
        expect(text('add-computer-error')).toBe(shown);
      }
    });
  });

  it('the conflict box keeps its three actions and its fallback', async () => {
    const { calls } = serve({ 'POST /api/sync/self-demote': () => answer(500, 'oops') });
    const { reload } = reduced({ ...baseStatus, pairingConflictUnresolved: true });
    const box = screen.getByTestId('computer-sync-conflict');
    expect(box.textContent).toContain("Sync is paused — both computers can't be Primary");
    await click('Set this computer to Backup Copy (read-only)');
    expect(calls.map(path)).toEqual(['/api/sync/self-demote']);
    expect(box.textContent).toContain("Couldn't complete that action. Please try again.");
    expect(reload).not.toHaveBeenCalled();
    expect(screen.getByRole('button', { name: 'Keep this computer as Primary' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Check now' })).toBeTruthy();
  });

  it('every key of the reduced form is in the catalogue', () => {
    const keys = Object.values(REDUCED_PANEL.texts).flatMap((v) =>
      typeof v === 'string' ? [v] : v !== null && 'fixed' in v ? [] : Object.values(v as Record<string, string>),
    );
    const prefixes = [REDUCED_PANEL.texts.folderStatusPrefix, REDUCED_PANEL.texts.peerPrefix];
    const statuses = ['checking', 'engine_offline', 'paused', 'peer_disconnected', 'receiving', 'scanning', 'up_to_date'];
    const derived = prefixes.flatMap((p) => statuses.flatMap((st) => [`${p}state.${st}`, `${p}detail.${st}`]));
    // the catalogue test keeps the three languages in step
    for (const key of [...keys.filter((k) => !prefixes.includes(k)), ...derived, `${prefixes[0]}detail.receivingWithBytes`]) {
      expect(i18n.exists(key, { lng: 'en', count: 2 }), key).toBe(true);
    }
  });
});
