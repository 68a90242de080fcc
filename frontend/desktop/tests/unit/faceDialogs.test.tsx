import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '../../src/i18n';
import { resetApiClientForTests } from '../../src/api/client';
import type { PersonProfile } from '../../src/api/records';
import { AddPersonDialog } from '../../src/features/people/AddPersonDialog';
import { FaceSearchDialog } from '../../src/features/people/FaceSearchDialog';
import { GroupPhotoDialog } from '../../src/features/people/GroupPhotoDialog';
import { json, png, restoreTestEnv, settle, stubFetch, stubObjectUrls, type RecordedFetch } from './helpers';

const pathOf = (c: RecordedFetch) => new URL(c.url).pathname;

type Handler = (req: RecordedFetch) => Response | Promise<Response>;

/** Answers the routes a test names; thumbnails, media and crops are small images; the rest fail loudly. */
function server(routes: Record<string, Handler>) {
  const table = { ...routes };
  const s = stubFetch((req) => {
    const p = pathOf(req);
    const h = table[`${req.method} ${p}`];
    if (h) return h(req);
    if (req.method === 'GET' && /^\/api\/(thumbnail|media|face-crop)\//.test(p)) return png();
    return new Response(`no route ${req.method} ${p}`, { status: 500 });
  });
  const matching = (route: string) => s.calls.filter((c) => `${c.method} ${pathOf(c)}` === route);
  return {
    ...s,
    set(route: string, h: Handler) {
      table[route] = h;
    },
    count: (route: string) => matching(route).length,
    bodies: (route: string) => matching(route).map((c) => (typeof c.body === 'string' ? JSON.parse(c.body) : c.body)),
  };
}

const lena: PersonProfile = { id: 1, name: 'Lena', thumbnailId: 6, assignedCount: 2 };

// Photo 3 of the sample: stored at 160x120, analysed at half size.
const STORED = { width: 160, height: 120, faces: [{ id: 4, bbox: { x: 20, y: 30, w: 32, h: 32 } }, { id: 5, bbox: { x: 100, y: 40, w: 30, h: 34 } }] };
const detected = (over: Record<string, unknown>[] = [{}, {}]) => ({
  count: over.length,
  width: 80,
  height: 60,
  faces: over.map((o, i) => ({
    index: i,
    cropBase64: ['QUFB', 'QkJC', 'Q0ND'][i],
    embedding: [[1, 0, 0], [0, 1, 0], [0, 0, 1]][i],
    matchesCluster: false,
    bbox: [{ x: 10, y: 15, w: 16, h: 16 }, { x: 50, y: 20, w: 15, h: 17 }, { x: 0, y: 0, w: 5, h: 5 }][i],
    ...o,
  })),
});

const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const click = async (el: HTMLElement) => {
  fireEvent.click(el);
  await settle();
};
const isDisabled = (el: HTMLElement) => (el as HTMLButtonElement).disabled;
const alertText = () => screen.queryByRole('alert')?.textContent ?? null;

beforeEach(() => {
  localStorage.clear();
  resetApiClientForTests();
  stubObjectUrls();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(restoreTestEnv);

describe('GroupPhotoDialog', () => {
  function open(routes: Record<string, Handler>, props: { groupFaceId?: number; profiles?: PersonProfile[] } = {}) {
    const s = server({ 'GET /api/faces/by-file/3': () => json(STORED), ...routes });
    const cb = { onClose: vi.fn(), onNamed: vi.fn(), onProfileCreated: vi.fn(), onRemoved: vi.fn() };
    const view = render(<GroupPhotoDialog clusterId={101} fileId={3} groupFaceId={props.groupFaceId ?? 4} profiles={props.profiles ?? [lena]} {...cb} />);
    return { s, cb, view };
  }
  const pick = (id: number) => click(screen.getByRole('button', { name: `Face ${id}` }));

  it('naming the group\'s own face names the whole group', async () => {
    const { s, cb } = open({ 'POST /api/faces/clusters/101/create-profile': () => json({ profile: { id: 2, name: 'Noor', thumbnailId: 3, assignedCount: 3 } }) });
    await settle();
    expect(screen.getByRole('button', { name: 'Face 4' }).getAttribute('aria-current')).toBe('true');
    await pick(4);
    type('Name', '  Noor ');
    await click(screen.getByRole('button', { name: 'Save name' }));
    expect(s.bodies('POST /api/faces/clusters/101/create-profile')).toEqual([{ name: 'Noor' }]);
    expect(cb.onNamed).toHaveBeenCalledWith({ id: 2, name: 'Noor', thumbnailId: 3, assignedCount: 3 });
    expect(cb.onClose).toHaveBeenCalled();
    expect(s.count('POST /api/faces/embed-reference')).toBe(0);
  });

  it('naming another face makes a person of that face only and takes it out of the group', async () => {
    const { s, cb } = open({
      'POST /api/faces/embed-reference': () => json(detected()),
      'POST /api/faces/profiles': () => json({ profile: { id: 7, name: 'Ari', thumbnailId: null, assignedCount: 0 } }),
      'POST /api/faces/profiles/7/assign-face': () => json({ assignedCount: 1 }),
    });
    await settle();
    await pick(5);
    type('Name', 'Ari');
    await click(screen.getByRole('button', { name: 'Save name' }));
    expect(s.bodies('POST /api/faces/embed-reference')).toEqual([{ fileId: 3, preferFaceId: 5 }]);
    expect(s.bodies('POST /api/faces/profiles')).toEqual([{ name: 'Ari', embeddings: [[0, 1, 0]], thumbnailFileId: 3 }]);
    expect(s.bodies('POST /api/faces/profiles/7/assign-face')).toEqual([{ faceId: 5, detachFromCluster: true }]);
    expect(cb.onProfileCreated).toHaveBeenCalledWith({ id: 7, name: 'Ari', thumbnailId: null, assignedCount: 1 });
    expect(cb.onNamed).not.toHaveBeenCalled();
    expect(s.count('POST /api/faces/clusters/101/create-profile')).toBe(0);
  });

  it.each([
    ['no detected face overlaps enough', detected([{ bbox: { x: 0, y: 0, w: 4, h: 4 } }, { bbox: { x: 70, y: 50, w: 8, h: 8 } }])],
    ['the detector gave no photo size', { ...detected(), width: null }],
    ['the detector found nobody', { count: 0, faces: [], width: 80, height: 60 }],
  ])('when %s no person is created', async (_, answer) => {
    const { s, cb } = open({ 'POST /api/faces/embed-reference': () => json(answer) });
    await settle();
    await pick(5);
    type('Name', 'Ari');
    await click(screen.getByRole('button', { name: 'Save name' }));
    expect(alertText()).toBe('This face could not be matched. No person was created.');
    expect(s.count('POST /api/faces/profiles')).toBe(0);
    expect(cb.onClose).not.toHaveBeenCalled();
    expect(isDisabled(screen.getByRole('button', { name: 'Save name' }))).toBe(false);
  });

  it('when the group\'s face is not in the photo, any chosen face names the group', async () => {
    const { s, cb } = open({ 'POST /api/faces/clusters/101/create-profile': () => json({ profile: { id: 2, name: 'Noor' } }) }, { groupFaceId: 99 });
    await settle();
    expect(screen.getByRole('button', { name: 'Face 4' }).getAttribute('aria-current')).toBeNull();
    await pick(5);
    type('Name', 'Noor');
    await click(screen.getByRole('button', { name: 'Save name' }));
    expect(s.count('POST /api/faces/clusters/101/create-profile')).toBe(1);
    expect(cb.onNamed).toHaveBeenCalled();
  });

  it('a taken name cannot be saved; a face joins an existing person instead', async () => {
    const { s, cb } = open({ 'POST /api/faces/profiles/1/assign-face': () => json({ assignedCount: 3 }) });
    await settle();
    await pick(5);
    type('Name', ' LENA ');
    expect(isDisabled(screen.getByRole('button', { name: 'Save name' }))).toBe(true);
    screen.getByText('This name already exists. Choose an existing person below.');
    const existing = document.querySelector<HTMLElement>('[data-photo-existing-profile-id="1"]')!;
    expect(existing.title).toBe('Lena');
    await click(existing);
    expect(s.bodies('POST /api/faces/profiles/1/assign-face')).toEqual([{ faceId: 5, detachFromCluster: true }]);
    expect(cb.onNamed).toHaveBeenCalledWith({ ...lena, assignedCount: 3 });
    expect(cb.onClose).toHaveBeenCalled();
  });

  it.each([
    ['the server\'s message', () => json({ error: 'name_taken', message: 'Noor already exists.' }, 409), 'Saving the face group failed: Noor already exists.'],
    ['the error text without one', () => Promise.reject(new Error('Failed to fetch')), 'Saving the face group failed: Failed to fetch'],
    ['a hostile answer', () => json({ profile: 'Noor' }), 'Saving the face group failed: assign answer holds no profile'],
  ])('a failed save shows %s and keeps the dialog', async (_, answer, shown) => {
    const { cb } = open({ 'POST /api/faces/clusters/101/create-profile': answer });
    await settle();
    await pick(4);
    type('Name', 'Noor');
    await click(screen.getByRole('button', { name: 'Save name' }));
    expect(alertText()).toBe(shown);
    expect(cb.onClose).not.toHaveBeenCalled();
    expect(isDisabled(screen.getByRole('button', { name: 'Save name' }))).toBe(false);
  });

  it('a save answered after the dialog was closed still reaches the lists, and closes nothing', async () => {
    let answer!: (r: Response) => void;
    const { cb, view } = open({ 'POST /api/faces/clusters/101/create-profile': () => new Promise<Response>((r) => (answer = r)) });
    await settle();
    await pick(4);
    type('Name', 'Noor');
    await click(screen.getByRole('button', { name: 'Save name' }));
    view.unmount();
    await act(async () => answer(json({ profile: { id: 2, name: 'Noor', thumbnailId: 3, assignedCount: 3 } })));
    await settle();
    expect(cb.onNamed).toHaveBeenCalledWith({ id: 2, name: 'Noor', thumbnailId: 3, assignedCount: 3 });
    // The user closed it; closing again could close a dialog opened since.
    expect(cb.onClose).not.toHaveBeenCalled();
  });

  it('Remove takes the group\'s face out of the group; a failure says so and keeps the dialog', async () => {
    const { s, cb } = open({ 'POST /api/faces/clusters/101/remove-face': () => new Response('{}', { status: 404 }) });
    await settle();
    screen.getByText('This photo stays in your library.');
    await click(screen.getByRole('button', { name: 'Remove' }));
    expect(alertText()).toBe('Removing the face from the group failed: HTTP 404');
    expect(cb.onRemoved).not.toHaveBeenCalled();
    s.set('POST /api/faces/clusters/101/remove-face', () => json({ ok: true }));
    await click(screen.getByRole('button', { name: 'Remove' }));
    expect(s.bodies('POST /api/faces/clusters/101/remove-face')).toEqual([{ faceId: 4 }, { faceId: 4 }]);
    expect(cb.onRemoved).toHaveBeenCalledTimes(1);
    expect(cb.onClose).toHaveBeenCalled();
  });

  it('a photo without stored faces shows only the note and loads no picture', async () => {
    const { s } = open({ 'GET /api/faces/by-file/3': () => json({ width: 160, height: 120, faces: [{ bbox: {} }, 'x'] }) });
    await settle();
    screen.getByText('No face is stored for this photo.');
    expect(screen.queryByRole('button', { name: 'Remove' })).toBeNull();
    expect(s.calls.some((c) => pathOf(c) === '/api/media/3')).toBe(false);
  });

  it('a picture that cannot load says so, with the reason; the picture URL is revoked on closing', async () => {
    const failing = open({ 'GET /api/media/3': () => new Response('', { status: 404 }) });
    await settle();
    expect(alertText()).toBe('Could not load: HTTP 404');
    expect(console.warn).toHaveBeenCalledWith('[PEOPLE] photo view failed:', expect.stringContaining('404'));
    failing.view.unmount();

    const { view } = open({});
    await settle();
    expect(screen.getByAltText('Tap the correct face').getAttribute('src')).toBe('blob:test/1');
    view.unmount();
    expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:test/1');
  });
});

describe('AddPersonDialog', () => {
  type Props = Partial<Parameters<typeof AddPersonDialog>[0]>;
  function open(routes: Record<string, Handler>, props: Props = {}) {
    const s = server(routes);
    const cb = { onClose: vi.fn(), onCreated: vi.fn() };
    const view = render(<AddPersonDialog profiles={[lena]} {...cb} {...props} />);
    return { s, cb, view };
  }
  const group = { initialFileId: 3, initialFaceId: 4, initialClusterId: 101 };
  const choices = () => Array.from(document.querySelectorAll<HTMLElement>('[data-face-choice]')).map((b) => `${b.dataset.faceChoice}:${b.dataset.selected}`);
  const create = () => click(screen.getByRole('button', { name: 'Create Profile' }));

  it('a group photo with the group\'s face found: that face is the reference and names the group', async () => {
    const { s, cb } = open(
      {
        'POST /api/faces/embed-reference': () => json(detected([{ matchesCluster: true }, {}])),
        'POST /api/faces/clusters/101/create-profile': () => json({ profile: { id: 2, name: 'Noor', thumbnailId: 3, assignedCount: 3 } }),
      },
      group,
    );
    screen.getByText('Detecting faces…');
    await settle();
    expect(s.bodies('POST /api/faces/embed-reference')).toEqual([{ fileId: 3, preferFaceId: 4 }]);
    screen.getByText('This photo has more than one face. The highlighted face is this group. Choose another face if that is wrong.');
    expect(choices()).toEqual(['0:true', '1:false']);
    screen.getByText('Profile face');
    expect(screen.queryByRole('tab')).toBeNull();
    type('Name', 'Noor');
    await create();
    expect(s.bodies('POST /api/faces/clusters/101/create-profile')).toEqual([{ name: 'Noor' }]);
    expect(cb.onCreated).toHaveBeenCalledWith({ id: 2, name: 'Noor', thumbnailId: 3, assignedCount: 3 }, { namedClusterId: 101 });
    expect(cb.onClose).toHaveBeenCalled();
  });

  it('a person saved after the dialog was closed is still listed, and nothing is closed', async () => {
    let answer!: (r: Response) => void;
    const { cb, view } = open(
      {
        'POST /api/faces/embed-reference': () => json(detected([{ matchesCluster: true }, {}])),
        'POST /api/faces/clusters/101/create-profile': () => new Promise<Response>((r) => (answer = r)),
      },
      group,
    );
    await settle();
    type('Name', 'Noor');
    await create();
    view.unmount();
    await act(async () => answer(json({ profile: { id: 2, name: 'Noor', thumbnailId: 3, assignedCount: 3 } })));
    await settle();
    expect(cb.onCreated).toHaveBeenCalledWith({ id: 2, name: 'Noor', thumbnailId: 3, assignedCount: 3 }, { namedClusterId: 101 });
    expect(cb.onClose).not.toHaveBeenCalled();
  });

  it('under strict mode\'s remount the group photo is still read and its faces shown', async () => {
    const s = server({ 'POST /api/faces/embed-reference': () => json(detected([{ matchesCluster: true }, {}])) });
    render(
      <StrictMode>
        <AddPersonDialog profiles={[lena]} onClose={vi.fn()} onCreated={vi.fn()} {...group} />
      </StrictMode>,
    );
    await settle();
    expect(screen.queryByText('Detecting faces…')).toBeNull();
    expect(choices()).toEqual(['0:true', '1:false']);
    expect(s.count('POST /api/faces/embed-reference')).toBeGreaterThan(0);
  });

  it('no face matches the group: the chosen face names the group without sending an embedding', async () => {
    const { s, cb } = open(
      {
        'POST /api/faces/embed-reference': () => json(detected()),
        'POST /api/faces/clusters/101/create-profile': () => json({ profile: { id: 2, name: 'Noor' } }),
      },
      group,
    );
    await settle();
    screen.getByText('We cannot tell which face is this group. The face you choose names it.');
    expect(screen.queryByLabelText('Name')).toBeNull();
    await click(document.querySelector<HTMLElement>('[data-face-choice="1"]')!);
    // The choice stays open so the user can still change it.
    expect(choices()).toEqual(['0:false', '1:true']);
    type('Name', 'Noor');
    await create();
    expect(s.bodies('POST /api/faces/clusters/101/create-profile')).toEqual([{ name: 'Noor' }]);
    expect(s.count('POST /api/faces/profiles')).toBe(0);
    expect(cb.onCreated).toHaveBeenCalledWith(expect.objectContaining({ id: 2 }), { namedClusterId: 101 });
  });

  it('another face than the group\'s makes a person from that face, with the group photo as cover', async () => {
    const { s, cb } = open(
      {
        'POST /api/faces/embed-reference': () => json(detected([{ matchesCluster: true }, {}])),
        'POST /api/faces/profiles': () => json({ profile: { id: 8, name: 'Ari' } }),
      },
      group,
    );
    await settle();
    await click(document.querySelector<HTMLElement>('[data-face-choice="1"]')!);
    type('Name', 'Ari');
    await create();
    expect(s.bodies('POST /api/faces/profiles')).toEqual([{ name: 'Ari', embeddings: [[0, 1, 0]], thumbnailFileId: 3 }]);
    expect(cb.onCreated).toHaveBeenCalledWith(expect.objectContaining({ id: 8 }));
    expect(cb.onCreated.mock.calls[0]).toHaveLength(1);
  });

  it('the group joins an existing person; a failure says so', async () => {
    const { s, cb } = open(
      {
        'POST /api/faces/embed-reference': () => json(detected([{ matchesCluster: true }])),
        'POST /api/faces/clusters/101/assign-to-profile': () => new Response('down', { status: 500 }),
      },
      group,
    );
    await settle();
    const existing = document.querySelector<HTMLElement>('[data-existing-profile-id="1"]')!;
    await click(existing);
    expect(alertText()).toBe('Saving the face group failed: down');
    s.set('POST /api/faces/clusters/101/assign-to-profile', () => json({ profile: { ...lena, assignedCount: 5 } }));
    await click(existing);
    expect(s.bodies('POST /api/faces/clusters/101/assign-to-profile')).toEqual([{ profileId: 1 }, { profileId: 1 }]);
    expect(cb.onCreated).toHaveBeenCalledWith({ ...lena, assignedCount: 5 }, { namedClusterId: 101 });
  });

  it('an uploaded photo goes as multipart field image; near-twin faces count once', async () => {
    const { s, cb } = open({
      'POST /api/faces/embed-reference': () => json(detected([{}, { embedding: [0.99, 0.05, 0] }])),
      'POST /api/faces/profiles': () => json({ profile: { id: 9, name: 'Bo' } }),
    });
    screen.getByText('Drop a photo or click to upload');
    const input = screen.getByTestId('add-person-drop-input') as HTMLInputElement;
    const file = new File([new Uint8Array([1, 2])], 'me.jpg', { type: 'image/jpeg' });
    fireEvent.change(input, { target: { files: [file] } });
    await settle();
    const call = s.calls.find((c) => pathOf(c) === '/api/faces/embed-reference')!;
    expect(call.body).toBeInstanceOf(FormData);
    expect(((call.body as FormData).get('image') as File).name).toBe('me.jpg');
    expect(call.headers.get('Content-Type')).toBeNull();
    // One face left after removing the twin: it is taken at once, without a choice.
    expect(choices()).toEqual([]);
    screen.getByText('Reference photos (1 added)');
    screen.getByText('Add another reference photo');
    type('Name', 'Bo');
    await create();
    expect(s.bodies('POST /api/faces/profiles')).toEqual([{ name: 'Bo', embeddings: [[1, 0, 0]], referenceCropBase64: 'QUFB' }]);
    expect(cb.onCreated).toHaveBeenCalled();
  });

  it.each([
    ['a 503 without a message', () => new Response('Service Unavailable', { status: 503 }), 'Face models not downloaded yet — run AI indexing first.'],
    ['the server\'s own message', () => json({ message: 'That file is too large.' }, 413), 'That file is too large.'],
    ['any other failure', () => Promise.reject(new TypeError('Failed to fetch')), 'Could not detect faces — try another photo.'],
    ['no face in the photo', () => json({ count: 0, faces: [] }), 'No face detected in that photo.'],
    ['an answer that is not an object', () => json(['face']), 'Could not detect faces — try another photo.'],
  ])('an upload with %s shows it and stays usable', async (_, answer, shown) => {
    open({ 'POST /api/faces/embed-reference': answer });
    fireEvent.change(screen.getByTestId('add-person-drop-input'), { target: { files: [new File([''], 'x.png', { type: 'image/png' })] } });
    await settle();
    expect(alertText()).toBe(shown);
    screen.getByText('Drop a photo or click to upload');
  });

  it('several faces without a group: each chosen face is added; references can be removed', async () => {
    open({ 'POST /api/faces/embed-reference': () => json(detected([{}, {}, {}])) });
    fireEvent.drop(screen.getByTestId('add-person-drop'), { dataTransfer: { files: [new File([''], 'a.png', { type: 'image/png' })] } });
    await settle();
    screen.getByText('Multiple faces detected — tap the correct person:');
    await click(document.querySelector<HTMLElement>('[data-face-choice="2"]')!);
    expect(choices()).toEqual([]);
    screen.getByAltText('Reference 1');
    await click(screen.getByRole('button', { name: 'Remove reference 1' }));
    expect(screen.queryByAltText('Reference 1')).toBeNull();
    expect(isDisabled(screen.getByRole('button', { name: 'Create Profile' }))).toBe(true);
  });

  it('a prefilled face from face search; a taken name is refused', async () => {
    const { s, cb } = open({ 'POST /api/faces/profiles': () => new Response('{}', { status: 500 }) }, { initialFace: { cropBase64: 'QUFB', embedding: [1, 2] } });
    screen.getByAltText('Reference 1');
    type('Name', 'lena ');
    screen.getByText('lena already exists. Use a different name.');
    expect(isDisabled(screen.getByRole('button', { name: 'Create Profile' }))).toBe(true);
    type('Name', 'Bo');
    fireEvent.keyDown(screen.getByLabelText('Name'), { key: 'Enter' });
    await settle();
    expect(s.bodies('POST /api/faces/profiles')).toEqual([{ name: 'Bo', embeddings: [[1, 2]], referenceCropBase64: 'QUFB' }]);
    expect(alertText()).toBe('Adding a person failed: HTTP 500');
    expect(cb.onCreated).not.toHaveBeenCalled();
    expect(isDisabled(screen.getByRole('button', { name: 'Create Profile' }))).toBe(false);
  });

  it.each([null, 'face', { embedding: 'x' }, { cropBase64: 'QUFB' }])('a hand-over that is no face starts empty: %j', (initialFace) => {
    open({}, { initialFace });
    expect(screen.queryByAltText('Reference 1')).toBeNull();
    screen.getByText('Drop a photo or click to upload');
  });

  it('a library photo is detected by id, becomes the cover and brings back the upload tab', async () => {
    const { s } = open({
      'GET /api/files': () => json({ files: [{ id: 3, filename: 'IMG_3.png', mimeType: 'image/png' }, { id: 9, filename: 'clip.mp4', mimeType: 'video/mp4' }], total: 2 }),
      'POST /api/faces/embed-reference': () => json(detected([{}])),
      'POST /api/faces/profiles': () => json({ profile: { id: 9, name: 'Bo' } }),
    });
    expect(screen.getByRole('tab', { name: 'From library' })).toBeTruthy();
    expect(s.calls.some((c) => pathOf(c) === '/api/files')).toBe(false);
    await click(screen.getByRole('tab', { name: 'From library' }));
    expect(new URL(s.calls.find((c) => pathOf(c) === '/api/files')!.url).searchParams.get('facesOnly')).toBe('true');
    screen.getByRole('tab', { name: 'From library (2)' });
    screen.getByText('Showing 2 photos with detected faces');
    expect(screen.getByText((_, el) => el?.tagName === 'STRONG' && el.textContent === 'Pick a clear photo of this person.')).toBeTruthy();
    expect(screen.getAllByTestId('video-thumb-mark')).toHaveLength(1);
    await click(document.querySelector<HTMLElement>('[data-add-person-file="3"]')!);
    expect(s.bodies('POST /api/faces/embed-reference')).toEqual([{ fileId: 3 }]);
    expect(screen.getByRole('tab', { name: 'Upload photo' }).getAttribute('aria-selected')).toBe('true');
    type('Name', 'Bo');
    await create();
    expect(s.bodies('POST /api/faces/profiles')).toEqual([{ name: 'Bo', embeddings: [[1, 0, 0]], thumbnailFileId: 3 }]);
  });

  it.each([
    ['a refusal', () => json({ error: 'database is locked' }, 500), 'Could not load: database is locked'],
    ['a second page refused', (req: RecordedFetch) =>
      new URL(req.url).searchParams.get('offset') === '0'
        ? json({ files: Array.from({ length: 200 }, (_, i) => ({ id: i + 1, filename: `IMG_${i + 1}.png`, mimeType: 'image/png' })), total: 250 })
        : json({ error: 'database is locked' }, 500), 'Could not load: database is locked'],
  ])('a library that could not be read (%s) is said, never shown as empty', async (_what, files, text) => {
    open({ 'GET /api/files': files });
    await click(screen.getByRole('tab', { name: 'From library' }));
    expect(alertText()).toBe(text);
    expect(screen.queryByText('No photos in library yet')).toBeNull();
  });

  it('a library photo that fails says so in its own words', async () => {
    open({
      'GET /api/files': () => json({ files: [{ id: 3, filename: 'IMG_3.png', mimeType: 'image/png' }], total: 1 }),
      'POST /api/faces/embed-reference': () => new Response('boom', { status: 500 }),
    });
    await click(screen.getByRole('tab', { name: 'From library' }));
    await click(document.querySelector<HTMLElement>('[data-add-person-file="3"]')!);
    expect(alertText()).toBe('Could not detect faces in that photo.');
  });

  it.each([
    ['an answer', (r: (res: Response) => void) => r(json(detected([{ matchesCluster: true }])))],
    ['a failure', (r: (res: Response) => void) => r(new Response('boom', { status: 500 }))],
  ])('%s to a detection after the dialog closed changes nothing', async (_, settleWith) => {
    let answer: (r: Response) => void = () => {};
    const { cb, view } = open({ 'POST /api/faces/embed-reference': () => new Promise<Response>((r) => (answer = r)) }, group);
    await settle();
    view.unmount();
    settleWith(answer);
    await settle();
    expect(cb.onCreated).not.toHaveBeenCalled();
    expect(console.warn).not.toHaveBeenCalledWith('[PEOPLE] face detection failed:', expect.anything());
  });
});

describe('FaceSearchDialog', () => {
  function open(routes: Record<string, Handler>) {
    const s = server(routes);
    const cb = { onClose: vi.fn(), onSaveProfile: vi.fn() };
    const view = render(<FaceSearchDialog {...cb} />);
    return { s, cb, view };
  }
  const results = { results: [{ fileId: 3, filename: 'IMG_3.png', mimeType: 'image/png' }, { fileId: 9, filename: 'clip.mp4', mimeType: 'video/mp4' }] };
  const upload = async (name = 'me.png') => {
    fireEvent.change(screen.getByTestId('face-search-drop-input'), { target: { files: [new File([''], name, { type: 'image/png' })] } });
    await settle();
  };
  /** A paste event as the web view sends it: clipboard items with a type and a file. */
  const paste = (items: { type: string; file: File | null }[]) => {
    const e = new Event('paste', { bubbles: true, cancelable: true });
    Object.defineProperty(e, 'clipboardData', { value: { items: items.map((i) => ({ type: i.type, getAsFile: () => i.file })) } });
    act(() => {
      document.body.dispatchEvent(e);
    });
  };

  it('one face is searched at once and the results are shown', async () => {
    const { s } = open({
      'POST /api/faces/embed-reference': () => json(detected([{}])),
      'POST /api/faces/search': () => json(results),
    });
    screen.getByText('Drop, paste, or click to upload a photo');
    await upload();
    expect(s.bodies('POST /api/faces/search')).toEqual([{ embedding: [1, 0, 0], limit: 100 }]);
    expect(screen.getByTestId('face-search-count').textContent).toBe('2 results');
    screen.getByText('Searching by this face');
    expect(screen.getByAltText('Reference').getAttribute('src')).toBe('data:image/jpeg;base64,QUFB');
    expect(Array.from(document.querySelectorAll<HTMLElement>('[data-face-search-result]')).map((b) => b.title)).toEqual(['IMG_3.png', 'clip.mp4']);
    expect(screen.getAllByTestId('video-thumb-mark')).toHaveLength(1);
  });

  it('several faces are offered; the tapped one is searched; back clears everything', async () => {
    const { s } = open({
      'POST /api/faces/embed-reference': () => json(detected([{}, {}])),
      'POST /api/faces/search': () => json({ results: [] }),
    });
    await upload();
    screen.getByText('Multiple faces detected — tap the person you want to search for:');
    expect(screen.getByAltText('Face 2')).toBeTruthy();
    await click(screen.getByAltText('Face 2'));
    expect(s.bodies('POST /api/faces/search')).toEqual([{ embedding: [0, 1, 0], limit: 100 }]);
    screen.getByText('No matching photos found');
    expect(screen.getByTestId('face-search-count').textContent).toBe('0 results');
    await click(screen.getByRole('button', { name: 'Back' }));
    screen.getByText('Drop, paste, or click to upload a photo');
    expect(screen.queryByText('Searching by this face')).toBeNull();
  });

  it('a search that fails says so; one that answers after going back is dropped', async () => {
    let answer: (r: Response) => void = () => {};
    const { s } = open({
      'POST /api/faces/embed-reference': () => json(detected([{}])),
      'POST /api/faces/search': () => new Response('down', { status: 500 }),
    });
    await upload();
    expect(alertText()).toBe('Search failed — check connection.');
    s.set('POST /api/faces/search', () => new Promise<Response>((r) => (answer = r)));
    await click(screen.getByRole('button', { name: 'Back' }));
    expect(alertText()).toBeNull();
    await upload();
    screen.getAllByText('Searching…');
    await click(screen.getByRole('button', { name: 'Back' }));
    answer(json(results));
    await settle();
    expect(document.querySelectorAll('[data-face-search-result]')).toHaveLength(0);
    screen.getByText('Drop, paste, or click to upload a photo');
  });

  it.each([
    ['no face', () => json({ count: 0, faces: [] }), 'No face detected.'],
    ['missing face models', () => json({ error: 'face_models_unavailable' }, 503), 'Face models not downloaded yet — run AI indexing first.'],
    ['a failure', () => new Response('boom', { status: 500 }), 'Could not detect faces — try another photo.'],
  ])('a photo with %s stays in upload mode with the reason', async (_, answer, shown) => {
    const { s } = open({ 'POST /api/faces/embed-reference': answer });
    await upload();
    expect(alertText()).toBe(shown);
    expect(s.count('POST /api/faces/search')).toBe(0);
    screen.getByText('Drop, paste, or click to upload a photo');
  });

  it('a pasted image is sent under its name or as pasted-image.png; paste is ignored outside upload mode', async () => {
    const { s } = open({
      'POST /api/faces/embed-reference': () => json(detected([{}])),
      'POST /api/faces/search': () => json(results),
    });
    paste([
      { type: 'text/plain', file: null },
      { type: 'image/png', file: new File([new Uint8Array([1])], '') },
    ]);
    await settle();
    const sent = (s.bodies('POST /api/faces/embed-reference')[0] as FormData).get('image') as File;
    expect([sent.name, sent.type]).toEqual(['pasted-image.png', 'image/png']);
    paste([{ type: 'image/png', file: new File([new Uint8Array([1])], 'again.png', { type: 'image/png' }) }]);
    await settle();
    expect(s.count('POST /api/faces/embed-reference')).toBe(1);
  });

  it('Save as profile hands over the face; a result opens large and Escape closes it', async () => {
    const { cb } = open({
      'POST /api/faces/embed-reference': () => json(detected([{}])),
      'POST /api/faces/search': () => json(results),
    });
    await upload();
    await click(document.querySelector<HTMLElement>('[data-face-search-result="3"]')!);
    const preview = screen.getByTestId('face-search-preview');
    expect(preview.textContent).toContain('IMG_3.png');
    await settle();
    expect(within(preview).getByAltText('IMG_3.png')).toBeTruthy();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByTestId('face-search-preview')).toBeNull();
    await click(screen.getByRole('button', { name: 'Save as profile' }));
    expect(cb.onSaveProfile).toHaveBeenCalledWith({ cropBase64: 'QUFB', embedding: [1, 0, 0] });
    expect(cb.onClose).toHaveBeenCalled();
  });
});
