import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '../../src/i18n';
import { AddPhotoDialog } from '../../src/features/people/AddPhotoDialog';
import { FACE_CONFIDENCE_KEY, saveFaceConfidencePreference } from '../../src/features/people/model';
// Loaded up front, so that the panel's lazy export dialog only waits for a render.
import '../../src/features/export/ExportDialogMount';
import type { ProfileExportDialogMountProps } from '../../src/features/export/ExportDialogMount';
import { PersonProfilePanel } from '../../src/features/people/PersonProfilePanel';
import { loadAllProfileFiles } from '../../src/features/people/useProfilePhotos';
import { toFileDetails } from '../../src/features/people/profile';
import { ProfileViewer } from '../../src/features/people/ProfileViewer';
import type { MediaFile } from '../../src/api/records';
import { resetSharedActionsForTests } from '../../src/api/sharedAction';
import { BROWSE_PREFS_KEY } from '../../src/features/library/query';
import { freshServerClient, json, png, settle, stubFetch, stubObjectUrls, type RecordedFetch, inLanguage } from './helpers';
import { clearStandIns, standIn } from './standIns';

vi.mock('../../src/features/export/ExportDialogMount', async (importOriginal) => {
  const { switchable } = await import('./standIns');
  return switchable(await importOriginal<typeof import('../../src/features/export/ExportDialogMount')>(), ['ProfileExportDialogMount']);
});

const url = (c: RecordedFetch) => new URL(c.url);
const photo = (id: number, over: Record<string, unknown> = {}) => ({ id, filename: `IMG_${id}.jpg`, mimeType: 'image/jpeg', takenAt: 1_700_000_000 + id, ingestedAt: 1_700_000_000, confidence: 0.9, ...over });
const lena = { id: 1, name: 'Lena', thumbnailId: 3, assignedCount: 3 };

/** A person with `count` photos (ids 1..count), answered in pages like the server does. */
function personServer(count: number, extra: (req: RecordedFetch) => Response | Promise<Response> | undefined = () => undefined) {
  let total = count;
  const server = stubFetch((req) => {
    const u = url(req);
    const answer = extra(req);
    if (answer) return answer;
    // Thumbnails stay pending: the tiles keep their placeholders and a large page renders once.
    if (u.pathname.startsWith('/api/thumbnail/')) return new Promise<Response>(() => {});
    if (u.pathname.startsWith('/api/media/')) return png();
    if (req.method === 'GET' && u.pathname === '/api/faces/profiles/1') {
      const limit = Number(u.searchParams.get('limit'));
      const offset = Number(u.searchParams.get('offset') ?? 0);
      const ids = Array.from({ length: total }, (_, i) => i + 1);
      if (u.searchParams.get('order') !== 'oldest') ids.reverse();
      return json({ files: ids.slice(offset, offset + limit).map((id) => photo(id)), total });
    }
    return json({ ok: true });
  });
  return {
    ...server,
    setTotal: (n: number) => (total = n),
    requests: (method: string, path: string) => server.calls.filter((c) => c.method === method && url(c).pathname === path),
  };
}

function renderPanel(profile = lena) {
  const handlers = { onClose: vi.fn(), onRename: vi.fn(), onDelete: vi.fn(), onUpdate: vi.fn() };
  const view = render(<PersonProfilePanel profile={profile} {...handlers} />);
  return { ...handlers, ...view };
}

const tiles = () => screen.queryAllByTestId(/^profile-photo-tile-/).map((t) => Number(t.getAttribute('data-profile-photo')));

beforeEach(() => {
  localStorage.clear();
  freshServerClient();
  stubObjectUrls();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  clearStandIns();
});

afterEach(() => {
  cleanup();
  resetSharedActionsForTests();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('PersonProfilePanel pages', () => {
  it('250 photos load as 99, 99 and 52, with the remaining count on the button', async () => {
    const server = personServer(250);
    const { onUpdate } = renderPanel();
    await settle();
    expect(tiles()).toHaveLength(99);
    expect(onUpdate).toHaveBeenCalledWith(1, { assignedCount: 250 });
    fireEvent.click(screen.getByRole('button', { name: 'Load 151 more' }));
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Load 52 more' }));
    await settle();
    expect(tiles()).toHaveLength(250);
    expect(screen.queryByRole('button', { name: /^Load \d+ more$/ })).toBeNull();
    expect(server.requests('GET', '/api/faces/profiles/1').map((c) => url(c).search)).toEqual(['?limit=99', '?limit=99&offset=99', '?limit=99&offset=198']);
    expect(tiles()[0]).toBe(250);
    // 250 tiles render slowly in jsdom on a busy machine.
  }, 20_000);

  it('switching the order reloads from the first page and drops the other order', async () => {
    const server = personServer(120);
    renderPanel();
    await settle();
    fireEvent.change(screen.getByRole('combobox', { name: 'Photo order' }), { target: { value: 'oldest' } });
    await settle();
    expect(url(server.requests('GET', '/api/faces/profiles/1').at(-1)!).search).toBe('?limit=99&order=oldest');
    expect(tiles()).toEqual(Array.from({ length: 99 }, (_, i) => i + 1));
  });

  it('a refused order change says so with Try again and never leaves the other order\'s photos under it', async () => {
    let refuse = false;
    personServer(120, (req) => (refuse && url(req).searchParams.get('order') === 'oldest' ? json({ error: 'index is busy' }, 503) : undefined));
    renderPanel();
    await settle();
    expect(tiles()[0]).toBe(120);
    refuse = true;
    fireEvent.change(screen.getByRole('combobox', { name: 'Photo order' }), { target: { value: 'oldest' } });
    await settle();
    expect(tiles()).toEqual([]);
    expect(screen.getByRole('alert').textContent).toBe('Could not load: index is busy');
    refuse = false;
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await settle();
    expect(tiles().slice(0, 3)).toEqual([1, 2, 3]);
  });

  it('a refused Load more says so, keeps the photos shown, and the button asks again', async () => {
    let refuse = true;
    const server = personServer(120, (req) => (refuse && url(req).searchParams.get('offset') === '99' ? new Response('<html>502 Bad Gateway</html>', { status: 502 }) : undefined));
    renderPanel();
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Load 21 more' }));
    await settle();
    expect(tiles()).toHaveLength(99);
    expect(screen.getByTestId('profile-more-error').textContent).toBe('Could not load more photos: HTTP 502');
    refuse = false;
    fireEvent.click(screen.getByRole('button', { name: 'Load 21 more' }));
    await settle();
    expect(tiles()).toHaveLength(120);
    expect(screen.queryByTestId('profile-more-error')).toBeNull();
    expect(server.requests('GET', '/api/faces/profiles/1')).toHaveLength(3);
  });

  it('an order change drops a Load more still out', async () => {
    let release!: () => void;
    personServer(120, (req) =>
      url(req).searchParams.get('offset') === '99'
        ? new Promise<Response>((resolve) => (release = () => resolve(json({ files: [photo(500)], total: 120 }))))
        : undefined,
    );
    renderPanel();
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Load 21 more' }));
    await settle();
    fireEvent.change(screen.getByRole('combobox', { name: 'Photo order' }), { target: { value: 'oldest' } });
    await settle();
    release();
    await settle();
    expect(tiles()).not.toContain(500);
    expect(tiles()[0]).toBe(1);
  });

  it('choosing the current cover sends nothing; another photo is saved; removing the cover clears it', async () => {
    const server = personServer(3, (req) => (url(req).pathname.endsWith('/remove-file') ? json({ assignedCount: 2 }) : undefined));
    const { onUpdate } = renderPanel();
    await settle();
    const coverButton = screen.getByRole('button', { name: 'Change profile photo' });
    fireEvent.click(coverButton);
    expect(screen.getByRole('status').textContent).toBe('Choose a photo of this person.');
    fireEvent.click(screen.getByTestId('profile-photo-tile-3').querySelector('[data-profile-tile-action]')!);
    await settle();
    expect(server.requests('PATCH', '/api/faces/profiles/1')).toHaveLength(0);
    expect(coverButton.getAttribute('aria-pressed')).toBe('false');

    fireEvent.click(coverButton);
    fireEvent.click(screen.getByTestId('profile-photo-tile-2').querySelector('[data-profile-tile-action]')!);
    await settle();
    expect(JSON.parse(String(server.requests('PATCH', '/api/faces/profiles/1')[0]!.body))).toEqual({ thumbnailFileId: 2 });
    expect(onUpdate).toHaveBeenCalledWith(1, { thumbnailId: 2 });

    fireEvent.click(screen.getByTestId('profile-photo-tile-3').querySelector('[title="Remove from profile"]')!);
    await settle();
    expect(onUpdate).toHaveBeenLastCalledWith(1, { assignedCount: 2, thumbnailId: null });
    expect(tiles()).toEqual([2, 1]);
    expect(screen.getByTestId('profile-total').textContent).toBe('2 photos');
  });

  it('a cover that cannot be saved keeps cover mode and says so', async () => {
    personServer(2, (req) => (req.method === 'PATCH' ? new Response('x', { status: 500 }) : undefined));
    renderPanel();
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Change profile photo' }));
    fireEvent.click(screen.getByTestId('profile-photo-tile-1').querySelector('[data-profile-tile-action]')!);
    await settle();
    expect(screen.getByText('Could not save — check connection')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Change profile photo' }).getAttribute('aria-pressed')).toBe('true');
  });

  it('a photo that cannot be removed from the person stays, and the line names the removal and the person, in the window language', async () => {
    personServer(3, (req) => (url(req).pathname.endsWith('/remove-file') ? new Response('', { status: 503 }) : undefined));
    renderPanel();
    await settle();
    fireEvent.click(screen.getByTestId('profile-photo-tile-3').querySelector('[title="Remove from profile"]')!);
    await settle();
    expect(tiles()).toEqual([3, 2, 1]);
    expect(screen.getByText('Removing a photo from Lena failed: HTTP 503')).toBeTruthy();
    await inLanguage('zh-CN', async () => {
      expect(screen.getByText('“从 Lena 中移除照片”失败：服务器返回 HTTP 503')).toBeTruthy();
    });
  });

  it('rename trims, skips unchanged names, and keeps the field when the server cannot be reached', async () => {
    let reachable = false;
    const server = personServer(1, (req) => (req.method === 'PATCH' && !reachable ? Promise.reject(new TypeError('Failed to fetch')) : undefined));
    const { onRename } = renderPanel();
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Rename' }));
    fireEvent.keyDown(screen.getByRole('textbox', { name: 'Rename' }), { key: 'Enter' });
    await settle();
    expect(server.requests('PATCH', '/api/faces/profiles/1')).toHaveLength(0);

    fireEvent.click(screen.getByRole('button', { name: 'Rename' }));
    fireEvent.change(screen.getByRole('textbox', { name: 'Rename' }), { target: { value: '  Lena B ' } });
    fireEvent.keyDown(screen.getByRole('textbox', { name: 'Rename' }), { key: 'Enter' });
    await settle();
    expect(screen.getByText('Renaming Lena failed: The server could not be reached')).toBeTruthy();
    expect(onRename).not.toHaveBeenCalled();
    reachable = true;
    fireEvent.click(screen.getByRole('button', { name: 'Save name' }));
    await settle();
    expect(JSON.parse(String(server.requests('PATCH', '/api/faces/profiles/1').at(-1)!.body))).toEqual({ name: 'Lena B' });
    expect(onRename).toHaveBeenCalledWith(1, 'Lena B');
  });

  it.each([
    ['saved', () => json({ ok: true }), 'Mara'],
    ['refused', () => json({ error: 'database is locked' }, 500), null],
  ])('a slow rename %s: Escape while it is out keeps the new name in its field, shown as saving, until the answer', async (_what, answer, named) => {
    let release: (r: Response) => void = () => {};
    personServer(1, (req) => (req.method === 'PATCH' ? new Promise<Response>((r) => (release = r)) : undefined));
    // The list's answer to the rename: the panel is shown with the name it now has.
    function Panel() {
      const [profile, setProfile] = useState(lena);
      return <PersonProfilePanel profile={profile} onClose={vi.fn()} onRename={(_id, name) => setProfile((p) => ({ ...p, name }))} onDelete={vi.fn()} onUpdate={vi.fn()} />;
    }
    render(<Panel />);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Rename' }));
    const field = screen.getByRole('textbox', { name: 'Rename' }) as HTMLInputElement;
    fireEvent.change(field, { target: { value: 'Mara' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    await settle();
    fireEvent.keyDown(field, { key: 'Escape' });
    await settle();
    expect(screen.queryByTestId('profile-name')).toBeNull();
    expect(field.isConnected && field.value).toBe('Mara');
    expect(field.readOnly).toBe(true);
    expect(screen.getByRole('status').textContent).toBe('Saving…');

    await act(async () => release(answer()));
    await settle();
    if (named !== null) {
      expect(screen.getByTestId('profile-name').textContent).toBe(named);
      return;
    }
    // A refusal is said in the field the user acted in, which Escape now closes on the old name.
    expect(field.isConnected && field.value).toBe('Mara');
    expect(screen.getByText('Renaming Lena failed: database is locked')).toBeTruthy();
    fireEvent.keyDown(field, { key: 'Escape' });
    expect(screen.getByTestId('profile-name').textContent).toBe('Lena');
  });

  it('delete asks with a second click and can be cancelled', async () => {
    const server = personServer(1);
    const { onDelete } = renderPanel();
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Delete person' }));
    // The second press the question asks for must be a choice: the focus is on Cancel.
    expect(document.activeElement?.textContent).toBe('Cancel');
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(server.requests('DELETE', '/api/faces/profiles/1')).toHaveLength(0);
    fireEvent.click(screen.getByRole('button', { name: 'Delete person' }));
    expect(screen.getByRole('button', { name: 'Confirm delete' }).getAttribute('title')).toBe('Click again to confirm delete');
    fireEvent.click(screen.getByRole('button', { name: 'Confirm delete' }));
    await settle();
    expect(server.requests('DELETE', '/api/faces/profiles/1')).toHaveLength(1);
    expect(onDelete).toHaveBeenCalledWith(1);
  });

  it('face confidence shows on tiles only while the preference is on, following its announcement', async () => {
    personServer(1);
    renderPanel();
    await settle();
    expect(document.querySelector('[data-face-confidence]')).toBeNull();
    act(() => saveFaceConfidencePreference(true));
    expect(document.querySelector('[data-face-confidence]')?.textContent).toBe('90%');
    expect(localStorage.getItem(FACE_CONFIDENCE_KEY)).toBe('true');
  });
});

describe('PersonProfilePanel: a refusal is said and changes nothing', () => {
  it.each([
    ['a taken name (409)', new Response('{"error":"Name already taken"}', { status: 409 }), 'Renaming Lena failed: Name already taken'],
    ['a gone person (404) with an empty body', new Response('', { status: 404 }), 'Renaming Lena failed: HTTP 404'],
  ])('rename answered with %s keeps the old name and says why', async (_name, answer, shown) => {
    personServer(1, (req) => (req.method === 'PATCH' ? answer : undefined));
    const { onRename } = renderPanel();
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Rename' }));
    fireEvent.change(screen.getByRole('textbox', { name: 'Rename' }), { target: { value: 'Mara' } });
    fireEvent.keyDown(screen.getByRole('textbox', { name: 'Rename' }), { key: 'Enter' });
    await settle();
    expect(onRename).not.toHaveBeenCalled();
    expect(screen.getByText(shown)).toBeTruthy();
    expect(screen.getByRole('textbox', { name: 'Rename' })).toBeTruthy();
  });

  it("another person's name is refused before anything is sent, in any case", async () => {
    const server = personServer(1);
    const onRename = vi.fn();
    render(<PersonProfilePanel profile={lena} profiles={[lena, { id: 2, name: 'Mara' }]} onClose={vi.fn()} onRename={onRename} onDelete={vi.fn()} onUpdate={vi.fn()} />);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Rename' }));
    fireEvent.change(screen.getByRole('textbox', { name: 'Rename' }), { target: { value: ' mara ' } });
    expect((screen.getByRole('button', { name: 'Save name' }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText('mara already exists. Use a different name.')).toBeTruthy();
    fireEvent.keyDown(screen.getByRole('textbox', { name: 'Rename' }), { key: 'Enter' });
    await settle();
    expect(server.requests('PATCH', '/api/faces/profiles/1')).toHaveLength(0);
    expect(onRename).not.toHaveBeenCalled();
  });

  it('a delete answered 500 keeps the person and says so', async () => {
    personServer(1, (req) => (req.method === 'DELETE' ? new Response('{"error":"database is locked"}', { status: 500 }) : undefined));
    const { onDelete } = renderPanel();
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Delete person' }));
    fireEvent.click(screen.getByRole('button', { name: 'Confirm delete' }));
    await settle();
    expect(onDelete).not.toHaveBeenCalled();
    expect(screen.getByRole('alert').textContent).toBe('Deleting Lena failed: database is locked');
  });

  it('a failed first page is said, not shown as a person without photos; Try again loads it', async () => {
    let fail = true;
    personServer(3, (req) => (fail && req.method === 'GET' && url(req).pathname === '/api/faces/profiles/1' ? new Response('', { status: 503 }) : undefined));
    renderPanel();
    await settle();
    expect(screen.queryByText('No photos found yet')).toBeNull();
    expect(screen.queryByTestId('profile-total')?.textContent ?? '').not.toBe('0 photos');
    expect(screen.getByRole('alert').textContent).toBe('Could not load: HTTP 503');
    fail = false;
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await settle();
    expect(tiles()).toHaveLength(3);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('Export says so when the photo list cannot be loaded', async () => {
    const exports: ProfileExportDialogMountProps[] = [];
    standIn('ProfileExportDialogMount', (props: ProfileExportDialogMountProps) => {
      exports.push(props);
      return null;
    });
    personServer(2, (req) => (url(req).searchParams.get('limit') === '200' ? new Response('{"message":"index rebuilding"}', { status: 503 }) : undefined));
    renderPanel();
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Export' }));
    await settle();
    expect(exports).toHaveLength(0);
    expect(screen.getByRole('alert').textContent).toBe('Could not load: index rebuilding');
  });
});

describe('export and selection', () => {
  it('export of all photos stops at a total that shrinks during the load, or at an empty page', async () => {
    let calls = 0;
    stubFetch(() => {
      calls++;
      if (calls === 1) return json({ files: Array.from({ length: 200 }, (_, i) => photo(i + 1)), total: 450 });
      if (calls === 2) return json({ files: Array.from({ length: 50 }, (_, i) => photo(i + 201)), total: 250 });
      return json({ files: [], total: 999 });
    });
    expect(await loadAllProfileFiles(1)).toHaveLength(250);
    expect(calls).toBe(2);

    calls = 0;
    const server = stubFetch(() => (++calls === 1 ? json({ files: [photo(1), photo(1)], total: 10 }) : json({ files: [], total: 10 })));
    expect((await loadAllProfileFiles(1)).map((f) => f.id)).toEqual([1]);
    expect(server.calls.map((c) => url(c).search)).toEqual(['?limit=200&offset=0', '?limit=200&offset=1']);
  });

  it('the export dialog gets the person, ids and summaries; an empty selection leaves the footer empty', async () => {
    const exports: ProfileExportDialogMountProps[] = [];
    standIn('ProfileExportDialogMount', (props: ProfileExportDialogMountProps) => {
      exports.push(props);
      return <p data-testid="stub-export">{props.fileIds.join(',')}</p>;
    });
    personServer(3);
    renderPanel();
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Export' }));
    await settle();
    expect(exports.at(-1)).toMatchObject({ source: 'profile', personName: 'Lena', fileIds: [3, 2, 1] });
    expect(exports.at(-1)!.files[0]).toEqual({ id: 3, filename: 'IMG_3.jpg', takenAt: 1_700_000_003, ingestedAt: 1_700_000_000, mimeType: 'image/jpeg' });

    fireEvent.click(screen.getByRole('button', { name: 'Select' }));
    expect(screen.getByRole('contentinfo').textContent).toBe('');
    // A native button: Space and Enter press it as a click does.
    fireEvent.click(screen.getByRole('checkbox', { name: 'IMG_1.jpg' }));
    fireEvent.click(screen.getByRole('checkbox', { name: 'IMG_3.jpg' }));
    expect(screen.getByTestId('profile-selected-count').textContent).toBe('2 selected');
    fireEvent.click(screen.getByRole('button', { name: 'Export selected' }));
    expect(exports.at(-1)!.fileIds).toEqual([3, 1]);
  });
});

describe('AddPhotoDialog', () => {
  it('asks only for photos with faces under the default filters; a photo with one face is assigned at once', async () => {
    const server = stubFetch((req) => {
      const u = url(req);
      if (u.pathname === '/api/files') return json({ files: [photo(5), photo(6), photo(5)], total: 2 });
      if (u.pathname === '/api/faces/by-file/5') return json({ width: 100, height: 100, faces: [{ id: 50, bbox: { x: 1, y: 1, w: 10, h: 10 } }] });
      if (u.pathname === '/api/faces/profiles/1/assign-face') return json({ assignedCount: 4 });
      return png();
    });
    const onAssigned = vi.fn();
    const onClose = vi.fn();
    render(<AddPhotoDialog profileId={1} profileName="Ann" onClose={onClose} onAssigned={onAssigned} />);
    await settle();
    const list = server.calls.filter((c) => url(c).pathname === '/api/files');
    expect(Object.fromEntries(url(list[0]!).searchParams)).toEqual({ limit: '200', offset: '0', facesOnly: 'true' });
    expect(list).toHaveLength(1);
    expect(screen.getByTestId('add-photo-count').textContent).toBe('Showing 2 photos with detected faces');
    fireEvent.click(document.querySelector('[data-add-photo="5"]')!);
    await settle();
    expect(screen.queryByText('Multiple faces detected — tap the correct person:')).toBeNull();
    expect(JSON.parse(String(server.calls.find((c) => url(c).pathname.endsWith('/assign-face'))!.body))).toEqual({ faceId: 50 });
    expect(onAssigned).toHaveBeenCalledWith(4);
    expect(onClose).toHaveBeenCalled();
  });

  it('a library that could not be read is said, never shown as empty', async () => {
    stubFetch((req) => (url(req).pathname === '/api/files' ? json({ error: 'database is locked' }, 500) : png()));
    render(<AddPhotoDialog profileId={1} profileName="Ann" onClose={vi.fn()} onAssigned={vi.fn()} />);
    await settle();
    expect(screen.getByTestId('add-photo-load-failed').textContent).toBe('Could not load: database is locked');
    expect(screen.queryByText('No photos in library yet')).toBeNull();
  });

  it('an assignment answered after the dialog was closed still updates the person, and closes nothing', async () => {
    let answer!: (r: Response) => void;
    stubFetch((req) => {
      const u = url(req);
      if (u.pathname === '/api/files') return json({ files: [photo(5)], total: 1 });
      if (u.pathname === '/api/faces/by-file/5') return json({ width: 100, height: 100, faces: [{ id: 50, bbox: { x: 1, y: 1, w: 10, h: 10 } }] });
      if (u.pathname === '/api/faces/profiles/1/assign-face') return new Promise<Response>((r) => (answer = r));
      return png();
    });
    const onAssigned = vi.fn();
    const onClose = vi.fn();
    const view = render(<AddPhotoDialog profileId={1} profileName="Ann" onClose={onClose} onAssigned={onAssigned} />);
    await settle();
    fireEvent.click(document.querySelector('[data-add-photo="5"]')!);
    await settle();
    view.unmount();
    await act(async () => answer(json({ assignedCount: 4 })));
    await settle();
    expect(onAssigned).toHaveBeenCalledWith(4);
    expect(onClose).not.toHaveBeenCalled();
  });

  it('with several faces the picker places boxes in percent; no face asks for another photo', async () => {
    localStorage.setItem(BROWSE_PREFS_KEY, JSON.stringify({ deviceFilter: 'd-1', mediaFilter: 'image' }));
    const server = stubFetch((req) => {
      const u = url(req);
      if (u.pathname === '/api/files') return json({ files: [photo(5), photo(6)], total: 2 });
      if (u.pathname === '/api/faces/by-file/5') return json({ width: 200, height: 100, faces: [] });
      if (u.pathname === '/api/faces/by-file/6')
        return json({ width: 200, height: 100, faces: [{ id: 1, bbox: { x: 20, y: 10, w: 50, h: 40 } }, { id: 2, bbox: { x: 100, y: 0, w: 20, h: 20 } }] });
      return png();
    });
    render(<AddPhotoDialog profileId={1} profileName="Ann" onClose={vi.fn()} onAssigned={vi.fn()} />);
    await settle();
    expect(Object.fromEntries(url(server.calls[0]!).searchParams)).toMatchObject({ mediaType: 'image', deviceId: 'd-1' });
    fireEvent.click(document.querySelector('[data-add-photo="5"]')!);
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('No faces detected in this photo — pick a different one.');
    fireEvent.click(document.querySelector('[data-add-photo="6"]')!);
    await settle();
    const box = screen.getByRole('button', { name: 'Face 1' });
    expect([box.style.left, box.style.top, box.style.width, box.style.height]).toEqual(['10%', '10%', '25%', '40%']);
    expect(screen.getByRole('img', { name: 'Tap the correct face' })).toBeTruthy();
  });

  it('a double click on a face assigns it once; after a failure the face can be tried again', async () => {
    let answer: (r: Response) => void = () => {};
    const server = stubFetch((req) => {
      const u = url(req);
      if (u.pathname === '/api/files') return json({ files: [photo(6)], total: 1 });
      if (u.pathname === '/api/faces/by-file/6')
        return json({ width: 200, height: 100, faces: [{ id: 1, bbox: { x: 20, y: 10, w: 50, h: 40 } }, { id: 2, bbox: { x: 100, y: 0, w: 20, h: 20 } }] });
      if (u.pathname === '/api/faces/profiles/1/assign-face') return new Promise<Response>((r) => (answer = r));
      return png();
    });
    const onAssigned = vi.fn();
    render(<AddPhotoDialog profileId={1} profileName="Ann" onClose={vi.fn()} onAssigned={onAssigned} />);
    await settle();
    fireEvent.click(document.querySelector('[data-add-photo="6"]')!);
    await settle();
    const face = screen.getByRole('button', { name: 'Face 2' });
    fireEvent.click(face);
    fireEvent.click(face);
    fireEvent.click(screen.getByRole('button', { name: 'Face 1' }));
    await settle();
    const assigns = () => server.calls.filter((c) => url(c).pathname.endsWith('/assign-face'));
    expect(assigns()).toHaveLength(1);
    await act(async () => answer(new Response('', { status: 500 })));
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('Could not assign — try again');
    fireEvent.click(screen.getByRole('button', { name: 'Face 2' }));
    await settle();
    expect(assigns()).toHaveLength(2);
    await act(async () => answer(json({ assignedCount: 7 })));
    await settle();
    expect(onAssigned).toHaveBeenCalledTimes(1);
    expect(onAssigned).toHaveBeenCalledWith(7);
  });
  it('a photo picked while an earlier one is still checked replaces it: the earlier answer assigns nothing', async () => {
    let answerFive: (r: Response) => void = () => {};
    const server = stubFetch((req) => {
      const u = url(req);
      if (u.pathname === '/api/files') return json({ files: [photo(5), photo(6)], total: 2 });
      if (u.pathname === '/api/faces/by-file/5') return new Promise<Response>((r) => (answerFive = r));
      if (u.pathname === '/api/faces/by-file/6')
        return json({ width: 200, height: 100, faces: [{ id: 1, bbox: { x: 20, y: 10, w: 50, h: 40 } }, { id: 2, bbox: { x: 100, y: 0, w: 20, h: 20 } }] });
      return png();
    });
    const onAssigned = vi.fn();
    render(<AddPhotoDialog profileId={1} profileName="Ann" onClose={vi.fn()} onAssigned={onAssigned} />);
    await settle();
    fireEvent.click(document.querySelector('[data-add-photo="5"]')!);
    fireEvent.click(document.querySelector('[data-add-photo="6"]')!);
    await settle();
    screen.getByRole('button', { name: 'Face 1' });
    await act(async () => answerFive(json({ width: 100, height: 100, faces: [{ id: 50, bbox: { x: 1, y: 1, w: 10, h: 10 } }] })));
    await settle();
    expect(server.calls.filter((c) => url(c).pathname.endsWith('/assign-face'))).toHaveLength(0);
    expect(onAssigned).not.toHaveBeenCalled();
    screen.getByRole('button', { name: 'Face 1' });
  });
});

describe('ProfileViewer', () => {
  it('a refused details read says the short reason, never the raw answer', async () => {
    stubFetch((req) => (url(req).pathname.endsWith('/metadata') ? new Response('<html><h1>500 Internal Server Error</h1></html>', { status: 500 }) : png()));
    render(<ProfileViewer files={[photo(1)] as unknown as MediaFile[]} index={0} onIndex={vi.fn()} onClose={vi.fn()} />);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Show details' }));
    await settle();
    const said = screen.getByRole('alert').textContent ?? '';
    expect(said).toContain('HTTP 500');
    expect(said).not.toContain('API error');
    expect(said).not.toContain('<');
  });

  it('arrows move within the loaded photos; a details answer for a photo left behind is dropped', async () => {
    const answers: Record<string, (r: Response) => void> = {};
    const server = stubFetch((req) => {
      const p = url(req).pathname;
      if (p.endsWith('/metadata')) return new Promise<Response>((r) => (answers[p] = r));
      return png();
    });
    const files = [photo(1), photo(2, { filename: 'b.jpg', sizeBytes: 2048 })] as unknown as MediaFile[];
    const onClose = vi.fn();
    function Harness() {
      const [index, setIndex] = useState(0);
      return <ProfileViewer files={files} index={index} onIndex={setIndex} onClose={onClose} />;
    }
    render(<Harness />);
    await settle();
    expect(screen.getByTestId('profile-viewer-position').textContent).toBe('1 / 2');
    // At an end the step stays, marked disabled: a held Enter on it stays put.
    const previous = screen.getByTestId('profile-viewer-previous');
    expect(previous.getAttribute('aria-disabled')).toBe('true');
    previous.focus();
    fireEvent.click(previous);
    expect(screen.getByTestId('profile-viewer-position').textContent).toBe('1 / 2');
    expect(document.activeElement).toBe(previous);
    fireEvent.click(screen.getByRole('button', { name: 'Show details' }));
    expect(screen.getByRole('status').textContent).toBe('Loading photo details…');
    fireEvent.keyDown(window, { key: 'ArrowRight' });
    await settle();
    expect(screen.getByTestId('profile-viewer-position').textContent).toBe('2 / 2');
    expect(screen.queryByTestId('profile-photo-details')).toBeNull();
    expect(screen.getByTestId('profile-photo-info-bar').textContent).toBe('b.jpg2.0 KBimage/jpeg');
    answers['/api/files/1/metadata']!(json({ file: { filename: 'a.jpg' } }));
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Show details' }));
    answers['/api/files/2/metadata']!(
      json({
        file: { filename: 'b.jpg', width: 4, height: 3, cameraModel: 'X1', sortDate: null, sortDateSource: 'import' },
        metadataReadStatus: 'failed',
        sourceAssets: [{ modifiedAtMs: 0, kind: 'photo' }, 'junk'],
      }),
    );
    await settle();
    const details = screen.getByTestId('profile-photo-details').textContent!;
    expect(details).toContain('File nameb.jpg');
    expect(details).toContain('Dimensions4 × 3');
    expect(details).toContain('CameraX1');
    expect(details).toContain('Sort date used— (Import date fallback)');
    expect(details).toContain('Could not read embedded metadata: ');
    expect(details).not.toContain('No embedded metadata was found.');
    expect(server.calls.filter((c) => url(c).pathname.endsWith('/metadata')).map((c) => url(c).pathname)).toEqual(['/api/files/1/metadata', '/api/files/2/metadata']);
    fireEvent.keyDown(window, { key: 'ArrowLeft' });
    expect(screen.getByTestId('profile-viewer-position').textContent).toBe('1 / 2');
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalled();
  });

  it.each([
    ['a photo', {}, true],
    ['a sound', { filename: 'memo.m4a', mimeType: 'audio/mp4' }, false],
  ])('the details of %s list the date shot, the camera and the size in pixels: %s', async (_name, over, shown) => {
    stubFetch((req) =>
      url(req).pathname.endsWith('/metadata')
        ? json({ file: { filename: 'f', width: 640, height: 480, takenAt: 5, cameraMake: 'Zoom', cameraModel: 'H1', sourceDeviceId: 'p1' } })
        : png(),
    );
    render(<ProfileViewer files={[photo(1, over)] as unknown as MediaFile[]} index={0} onIndex={vi.fn()} onClose={vi.fn()} />);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Show details' }));
    await settle();
    const details = screen.getByTestId('profile-photo-details').textContent!;
    for (const part of ['Dimensions', '640 × 480', 'Capture date', 'Camera', 'Zoom H1']) expect(details.includes(part)).toBe(shown);
    expect(details).toContain('Source device IDp1');
  });

  it('a details answer that is not an object shows the stored-file defaults', () => {
    expect(toFileDetails('x')).toEqual({ file: {}, syncAttributions: [], sourceAssets: [], metadataReadStatus: 'available', metadataError: '', embeddedMetadata: {} });
    expect(toFileDetails({ syncAttributions: [1, { deviceId: 'd' }], embeddedMetadata: [1], metadataError: 5 }).syncAttributions).toEqual([{ deviceId: 'd', attributedAt: undefined }]);
  });
});
