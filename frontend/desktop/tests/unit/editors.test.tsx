import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '../../src/i18n';
// Loaded up front, so error boxes do not wait for the module.
import '../../src/shell/hostDialog';
import { EditorEntries } from '../../src/features/editors/EditorEntries';
import { EditorOverlays } from '../../src/features/editors/EditorOverlays';
import {
  KESTRUM_RECOMMENDED,
  LINUX_PHOTO_DEFAULT,
  mergeListed,
  photoPlatformDefault,
  readPhotoCustom,
  readPhotoDefault,
  readPhotoHidden,
  readVideoCustom,
  readVideoDefault,
  readVideoHidden,
  STORAGE_KEYS,
  toPhotoEditor,
  toShellVideoEditor,
  videoPlatformDefault,
  WINDOWS_PHOTO_DEFAULT,
  type PhotoEditor,
  type VideoEditor,
} from '../../src/features/editors/editors';
import { chooseEditorApplication, OPENED_TOAST_MS, resetEditors, STARTING_TOAST_MS, useEditorStore } from '../../src/features/editors/editorStore';
import type { GridItem } from '../../src/features/library/gridItem';
import { deferred, frameNotices, inLanguage, installShell, mountNoticeFrame, removeShell, settle as settleRounds, tick, type ShellHandler } from './helpers';

const WINDOWS_UA = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/605.1.15 (KHTML, like Gecko)';
const MAC_UA = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)';
const LINUX_UA = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)';

const GIMP: PhotoEditor = { id: 'app:/usr/bin/gimp', name: 'gimp', target: '/usr/bin/gimp', isVimbrel: false, isSystemDefault: false };
const VIMBREL_FOUND: PhotoEditor = { id: 'app:/opt/Vimbrel/vimbrel', name: 'vimbrel', target: '/opt/Vimbrel/vimbrel', isVimbrel: true, isSystemDefault: false };
const KDENLIVE: VideoEditor = { id: 'app:/usr/bin/kdenlive', name: 'kdenlive', target: '/usr/bin/kdenlive', isKestrum: false, isSystemDefault: false };

const settle = () => settleRounds(30);

function setAgent(ua: string) {
  vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(ua);
}

function file(id: number, mimeType = 'image/jpeg'): GridItem {
  return {
    id,
    filename: `f${id}`,
    takenAt: null,
    ingestedAt: null,
    mimeType,
    isAnimated: false,
    sizeBytes: 1,
    matchReasons: [],
    personNames: [],
    hasThumbnail: false,
    thumbnailMtime: null,
    archiveStatus: 'on_computer',
    archiveStatusReasonCode: null,
    archiveStatusDetail: null,
  };
}

/** The page: a tile to return the focus to, the menu entries and the overlays. */
function page(kind: 'photo' | 'video' = 'photo', id = 7) {
  const closeMenu = vi.fn();
  const view = render(
    <>
      <button type="button" data-media-id={id}>
        tile
      </button>
      <div role="menu" data-testid="menu">
        <EditorEntries file={file(id, kind === 'photo' ? 'image/jpeg' : 'video/mp4')} kind={kind} closeMenu={closeMenu} />
      </div>
      <EditorOverlays />
    </>,
  );
  return { closeMenu, view };
}

const menuTexts = () => screen.getAllByRole('menuitem').map((b) => b.textContent);
const toastText = () => screen.queryByTestId('editor-toast')?.textContent ?? null;

function shell(handlers: Record<string, ShellHandler>) {
  const messages: string[] = [];
  const s = installShell({
    'host:dialog:message': (a) => {
      messages.push(String(a.message));
      return true;
    },
    open_url: () => null,
    ...handlers,
  });
  return { ...s, messages, names: () => s.invoke.mock.calls.map((c) => c[0]) };
}

beforeEach(() => {
  localStorage.clear();
  setAgent(LINUX_UA);
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  removeShell();
});

describe('editor entries and storage', () => {
  it.each([
    [WINDOWS_UA, 'Microsoft Photos', 'Kestrum'],
    [MAC_UA, 'Preview', 'QuickTime Player'],
    [LINUX_UA, 'default image app', 'Kestrum'],
    ['SomethingElse/1.0', 'default photo app', 'Kestrum'],
    ['', 'default photo app', 'Kestrum'],
  ])('platform defaults for %s', (ua, photo, video) => {
    expect(photoPlatformDefault(ua).name).toBe(photo);
    expect(videoPlatformDefault(ua).name).toBe(video);
  });

  it.each([
    ['complete', GIMP, GIMP],
    ['extra fields dropped', { ...GIMP, extra: 1 }, GIMP],
    ['isSystemDefault missing', { id: 'a', name: 'a', target: '', isVimbrel: false }, null],
    ['isVimbrel a text', { ...GIMP, isVimbrel: 'false' }, null],
    ['id a number', { ...GIMP, id: 3 }, null],
    ['target null', { ...GIMP, target: null }, null],
    ['array', [GIMP], null],
    ['null', null, null],
    ['text', 'gimp', null],
  ])('toPhotoEditor: %s', (_n, value, expected) => {
    expect(toPhotoEditor(value)).toEqual(expected);
  });

  it.each([
    ['true stays true', { ...KDENLIVE, isSystemDefault: true }, true],
    ['a truthy text is not true', { ...KDENLIVE, isSystemDefault: 'yes' }, false],
    ['missing', { id: 'a', name: 'a', target: '', isKestrum: false }, false],
  ])('toShellVideoEditor: isSystemDefault %s', (_n, value, expected) => {
    expect(toShellVideoEditor(value)?.isSystemDefault).toBe(expected);
  });

  it('reads stored defaults only when valid and logs unreadable ones', () => {
    expect(readPhotoDefault()).toEqual(LINUX_PHOTO_DEFAULT);
    localStorage.setItem(STORAGE_KEYS.photoDefault, JSON.stringify({ id: 'x', name: 'x', target: '', isVimbrel: false }));
    expect(readPhotoDefault()).toEqual(LINUX_PHOTO_DEFAULT);
    localStorage.setItem(STORAGE_KEYS.photoDefault, JSON.stringify(GIMP));
    expect(readPhotoDefault()).toEqual(GIMP);
    localStorage.setItem(STORAGE_KEYS.photoDefault, '{oops');
    expect(readPhotoDefault()).toEqual(LINUX_PHOTO_DEFAULT);
    expect(console.warn).toHaveBeenCalledWith('[LibraryPage] could not read the default photo editor:', expect.anything());

    // A stored video default counts isSystemDefault when truthy.
    localStorage.setItem(STORAGE_KEYS.videoDefault, JSON.stringify({ ...KDENLIVE, isSystemDefault: 1 }));
    expect(readVideoDefault()).toEqual({ ...KDENLIVE, isSystemDefault: true });
    localStorage.setItem(STORAGE_KEYS.videoDefault, JSON.stringify({ ...KDENLIVE, isKestrum: 'no' }));
    expect(readVideoDefault()).toEqual(KESTRUM_RECOMMENDED);
  });

  it.each([
    [STORAGE_KEYS.photoCustom, JSON.stringify([GIMP, { id: 1 }, 'x', null]), () => readPhotoCustom(), [GIMP], null],
    [STORAGE_KEYS.photoCustom, JSON.stringify({ 0: GIMP }), () => readPhotoCustom(), [], null],
    [STORAGE_KEYS.photoCustom, '[', () => readPhotoCustom(), [], '[LibraryPage] could not read custom photo editors:'],
    [STORAGE_KEYS.videoCustom, JSON.stringify([KDENLIVE, { ...KDENLIVE, isKestrum: null }]), () => readVideoCustom(), [KDENLIVE], null],
    [STORAGE_KEYS.videoCustom, 'nope', () => readVideoCustom(), [], '[LibraryPage] could not read video editors:'],
    [STORAGE_KEYS.photoHidden, JSON.stringify(['a', 2, null, 'b']), () => readPhotoHidden(), ['a', 'b'], null],
    [STORAGE_KEYS.photoHidden, '"a"', () => readPhotoHidden(), [], null],
    [STORAGE_KEYS.videoHidden, '{', () => readVideoHidden(), [], '[LibraryPage] could not read hidden video editors:'],
  ])('stored list %s = %s', (key, text, read, expected, log) => {
    localStorage.setItem(key, text);
    expect(read()).toEqual(expected);
    if (log) expect(console.warn).toHaveBeenCalledWith(log, expect.anything());
    else expect(console.warn).not.toHaveBeenCalled();
  });

  it('merges listed, hidden and custom entries', () => {
    const listed = [LINUX_PHOTO_DEFAULT, GIMP, VIMBREL_FOUND];
    const custom: PhotoEditor[] = [
      { ...GIMP, id: 'app:/opt/gimp', name: 'GIMP' },
      { id: 'app:/usr/bin/krita', name: 'krita', target: '/usr/bin/krita', isVimbrel: false, isSystemDefault: false },
      { id: 'app:/usr/bin/pinta', name: 'pinta', target: '/usr/bin/pinta', isVimbrel: false, isSystemDefault: false },
    ];
    const rows = mergeListed(listed, custom, [VIMBREL_FOUND.id, LINUX_PHOTO_DEFAULT.id, 'app:/usr/bin/pinta']);
    expect(rows.map((r) => r.name)).toEqual(['default image app', 'gimp', 'krita']);
  });

  it('names the Windows default first and Vimbrel second with the Recommended badge', () => {
    setAgent(WINDOWS_UA);
    page();
    expect(menuTexts()).toEqual(['Edit a copy with Microsoft Photos', 'Edit a copy with Vimbrel…Recommended', 'Edit a copy with…']);
  });

  it('with Vimbrel as the default the second entry names the platform default without badge', () => {
    setAgent(WINDOWS_UA);
    localStorage.setItem(STORAGE_KEYS.photoDefault, JSON.stringify(VIMBREL_FOUND));
    page();
    expect(menuTexts()).toEqual(['Edit a copy with vimbrel', 'Edit a copy with Microsoft Photos', 'Edit a copy with…']);
  });

  it('video entries offer Kestrum only when it is not the default', () => {
    page('video');
    expect(menuTexts()).toEqual(['Edit a copy with Kestrum', 'Edit a copy with…']);
    cleanup();
    localStorage.setItem(STORAGE_KEYS.videoDefault, JSON.stringify(KDENLIVE));
    page('video');
    expect(menuTexts()).toEqual(['Edit a copy with kdenlive', 'Edit a copy with Kestrum…Recommended', 'Edit a copy with…']);
  });
});

describe('edit copies', () => {
  it('Microsoft Photos: opening, starting for 15 s, sent for 3 s, then gone', async () => {
    vi.useFakeTimers();
    setAgent(WINDOWS_UA);
    const s = shell({ edit_copy_with_photo_editor: () => ({ status: 'opened', copyPath: 'C:/x.jpg', editorName: 'Microsoft Photos' }) });
    const { closeMenu } = page();
    fireEvent.click(screen.getAllByRole('menuitem')[0]!);
    expect(closeMenu).toHaveBeenCalled();
    expect(toastText()).toBe('Opening a copy in Microsoft Photos…');
    await settle();
    expect(s.invoke).toHaveBeenCalledWith('edit_copy_with_photo_editor', { fileId: 7, editor: WINDOWS_PHOTO_DEFAULT });
    expect(toastText()).toBe('Microsoft Photos is starting. This can take a few seconds.');
    await tick(STARTING_TOAST_MS - 1);
    expect(toastText()).toContain('is starting');
    await tick(1);
    expect(toastText()).toBe('Sent a copy to Microsoft Photos.');
    expect(screen.getByTestId('editor-toast').getAttribute('aria-live')).toBe('polite');
    await tick(OPENED_TOAST_MS);
    expect(toastText()).toBeNull();
  });

  it('a newer edit makes the older answer change nothing, and only the newer timers count', async () => {
    vi.useFakeTimers();
    const first = deferred<unknown>();
    const answers = [first.promise, Promise.resolve({ status: 'opened', copyPath: '/c', editorName: 'x' })];
    const s = shell({ edit_copy_with_photo_editor: () => answers.shift(), edit_copy_with_vimbrel: () => ({ status: 'opened', copyPath: '/v' }) });
    page();
    fireEvent.click(screen.getAllByRole('menuitem')[0]!);
    fireEvent.click(screen.getAllByRole('menuitem')[1]!);
    await settle();
    expect(toastText()).toBe('Sent a copy to Vimbrel.');
    first.resolve({ status: 'unavailable', copyPath: null, editorName: 'default image app' });
    await settle();
    expect(s.names()).not.toContain('list_photo_editors');
    expect(useEditorStore.getState().photo.open).toBe(false);
    expect(toastText()).toBe('Sent a copy to Vimbrel.');
    await tick(OPENED_TOAST_MS);
    expect(toastText()).toBeNull();
    expect(s.messages).toEqual([]);
  });

  it('a stale failure shows no error', async () => {
    const first = deferred<unknown>();
    const s = shell({ edit_copy_with_photo_editor: () => first.promise, edit_copy_with_vimbrel: () => ({ status: 'opened', copyPath: '/v' }) });
    page();
    fireEvent.click(screen.getAllByRole('menuitem')[0]!);
    fireEvent.click(screen.getAllByRole('menuitem')[1]!);
    await settle();
    first.reject('editor crashed');
    await settle();
    expect(s.messages).toEqual([]);
    expect(toastText()).toBe('Sent a copy to Vimbrel.');
  });

  it.each([
    ['a failed call', () => Promise.reject('Photo editing requires one photo'), 'Photo editing requires one photo'],
    ['an unknown status', () => ({ status: 'notInstalled', copyPath: null, editorName: 'x' }), "The shell's answer could not be read (notInstalled)"],
    ['no object', () => 'opened', "The shell's answer could not be read (undefined)"],
    ['null', () => null, "The shell's answer could not be read (undefined)"],
  ])('photo edit with %s hides the toast and names the editor used and the reason in the frame\'s notices, not in a box', async (_n, answer, reason) => {
    mountNoticeFrame();
    const s = shell({ edit_copy_with_photo_editor: answer });
    page();
    fireEvent.click(screen.getAllByRole('menuitem')[0]!);
    await settle();
    expect(toastText()).toBeNull();
    await vi.waitFor(() => expect(frameNotices().map((n) => n.text)).toEqual([`Could not create or open the edit copy in default image app: ${reason}`]));
    expect(s.messages).toEqual([]);
  });

  it('Vimbrel not installed opens the download dialog; Cancel gives the focus back to the tile', async () => {
    const s = shell({ edit_copy_with_vimbrel: () => ({ status: 'notInstalled', copyPath: null }) });
    page('photo', 42);
    fireEvent.click(screen.getAllByRole('menuitem')[1]!);
    await settle();
    expect(s.names()).toContain('edit_copy_with_vimbrel');
    expect(toastText()).toBeNull();
    const dialog = screen.getByRole('dialog', { name: 'Download Vimbrel?' });
    expect(dialog.getAttribute('aria-describedby')).toBe('vimbrel-download-description');
    expect(dialog.textContent).toContain('www.marwend.com/apps/vimbrel');
    const ok = screen.getByRole('button', { name: 'Open download page' });
    expect(document.activeElement).toBe(ok);
    fireEvent.keyDown(ok, { key: 'Tab' });
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Cancel' }));
    fireEvent.keyDown(document.activeElement!, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(ok);
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement?.getAttribute('data-media-id')).toBe('42');
  });

  it.each([
    [
      'Vimbrel',
      { edit_copy_with_vimbrel: () => ({ status: 'notInstalled', copyPath: null }) },
      'photo' as const,
      1,
      'Failed to open URL: x',
      'https://www.marwend.com/apps/vimbrel',
    ],
    [
      'Kestrum',
      { edit_copy_with_video_editor: () => ({ status: 'notInstalled', copyPath: null, editorName: 'Kestrum' }) },
      'video' as const,
      0,
      'Failed to open URL: The desktop could not open the target (No application is registered as handling this file)',
      expect.stringMatching(/^https:\/\//),
    ],
  ])('the %s download button opens the https page and reports a failure', async (editor, answers, kind, entry, refusal, url) => {
    const s = shell({ ...answers, open_url: () => Promise.reject(refusal) });
    page(kind);
    fireEvent.click(screen.getAllByRole('menuitem')[entry]!);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Open download page' }));
    await settle();
    expect(s.invoke).toHaveBeenCalledWith('open_url', { url });
    expect(screen.queryByRole('dialog')).toBeNull();
    await vi.waitFor(() => expect(s.messages).toEqual([`Could not open the ${editor} download page. Please try again.\n\n${refusal}`]));
  });

  it('an unavailable custom editor stops being the default and the picker lists anew for the same file', async () => {
    localStorage.setItem(STORAGE_KEYS.photoDefault, JSON.stringify(GIMP));
    const s = shell({
      edit_copy_with_photo_editor: () => ({ status: 'unavailable', copyPath: null, editorName: 'gimp' }),
      list_photo_editors: () => [LINUX_PHOTO_DEFAULT],
    });
    page('photo', 9);
    expect(menuTexts()[0]).toBe('Edit a copy with gimp');
    fireEvent.click(screen.getAllByRole('menuitem')[0]!);
    await settle();
    expect(localStorage.getItem(STORAGE_KEYS.photoDefault)).toBeNull();
    expect(s.invoke).toHaveBeenCalledWith('list_photo_editors', { fileId: 9 });
    expect(screen.getByRole('dialog', { name: 'Choose a photo editor' })).toBeTruthy();
    expect(useEditorStore.getState().photoDefault).toEqual(LINUX_PHOTO_DEFAULT);
    expect(menuTexts()[0]).toBe('Edit a copy with default image app');
    expect(s.messages).toEqual([]);
  });
});

describe('photo picker', () => {
  async function openPicker(list: unknown, more: Record<string, ShellHandler> = {}) {
    const s = shell({ list_photo_editors: () => list, ...more });
    page('photo', 3);
    fireEvent.click(screen.getByRole('menuitem', { name: 'Edit a copy with…' }));
    expect(screen.getByText('Finding compatible applications…')).toBeTruthy();
    await settle();
    return s;
  }
  const rows = () => [...document.querySelectorAll('[data-photo-editor-row]')].map((r) => r.getAttribute('data-photo-editor-row'));

  it('lists what the shell found plus stored custom editors, without hidden ones or name duplicates', async () => {
    localStorage.setItem(STORAGE_KEYS.photoCustom, JSON.stringify([{ ...GIMP, id: 'app:/opt/GIMP', name: 'GIMP' }, VIMBREL_FOUND]));
    localStorage.setItem(STORAGE_KEYS.photoHidden, JSON.stringify([VIMBREL_FOUND.id]));
    await openPicker([LINUX_PHOTO_DEFAULT, GIMP, { id: 'broken' }]);
    expect(rows()).toEqual(['default image app', 'gimp']);
    expect(screen.getByRole('button', { name: 'Get Vimbrel…' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Choose Application…' })).toBeTruthy();
    expect(screen.queryByText(/Program Files/)).toBeNull();
    // Only the entry that is not a system default has actions; only the non-default one "Set as default".
    expect(screen.queryByRole('button', { name: 'default image app actions' })).toBeNull();
    expect(screen.getByRole('button', { name: 'gimp actions' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Set default image app as default' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Set gimp as default' })).toBeTruthy();
  });

  it.each([
    ['a failed listing', () => Promise.reject('Photo editing requires one photo'), 'Photo editing requires one photo'],
    ['not a list', () => ({ editors: [] }), 'list_photo_editors did not answer a list'],
  ])('%s closes the picker, returns the focus and tells the user', async (_n, list, reason) => {
    const s = shell({ list_photo_editors: list });
    page('photo', 3);
    fireEvent.click(screen.getByRole('menuitem', { name: 'Edit a copy with…' }));
    await settle();
    expect(screen.queryByRole('dialog')).toBeNull();
    await vi.waitFor(() => expect(s.messages).toEqual([`Could not find photo editors.\n\n${reason}`]));
    expect(document.activeElement?.getAttribute('data-media-id')).toBe('3');
  });

  it('an empty listing says so and keeps the generic default', async () => {
    await openPicker([]);
    expect(screen.getByText('No compatible application was found.')).toBeTruthy();
    expect(useEditorStore.getState().photoDefault.id).toBe('system-default');
  });

  it('set as default stores the entry and closes; hiding the default falls back to the platform default', async () => {
    await openPicker([LINUX_PHOTO_DEFAULT, GIMP]);
    fireEvent.click(screen.getByRole('button', { name: 'Set gimp as default' }));
    expect(JSON.parse(localStorage.getItem(STORAGE_KEYS.photoDefault)!)).toEqual(GIMP);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(menuTexts()[0]).toBe('Edit a copy with gimp');

    fireEvent.click(screen.getByRole('menuitem', { name: 'Edit a copy with…' }));
    await settle();
    expect(screen.getByText('Default')).toBeTruthy();
    fireEvent.contextMenu(document.querySelector('[data-photo-editor-row="gimp"]')!);
    fireEvent.click(screen.getByRole('menuitem', { name: 'Hide from list' }));
    expect(rows()).toEqual(['default image app']);
    expect(JSON.parse(localStorage.getItem(STORAGE_KEYS.photoHidden)!)).toEqual([GIMP.id]);
    expect(localStorage.getItem(STORAGE_KEYS.photoDefault)).toBeNull();
    expect(useEditorStore.getState().photoDefault).toEqual(LINUX_PHOTO_DEFAULT);
  });

  it('editing from the picker closes it without moving the focus', async () => {
    const s = await openPicker([LINUX_PHOTO_DEFAULT, GIMP], { edit_copy_with_photo_editor: () => ({ status: 'opened', copyPath: '/c', editorName: 'gimp' }) });
    (screen.getByRole('menuitem', { name: 'Edit a copy with…' }) as HTMLElement).focus();
    fireEvent.click(screen.getByRole('button', { name: 'gimp' }));
    await settle();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement?.getAttribute('data-media-id')).toBeNull();
    expect(s.invoke).toHaveBeenCalledWith('edit_copy_with_photo_editor', { fileId: 3, editor: GIMP });
    expect(toastText()).toBe('Sent a copy to gimp.');
  });

  it('Escape and a press on the backdrop close the picker', async () => {
    await openPicker([LINUX_PHOTO_DEFAULT]);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.click(screen.getByRole('menuitem', { name: 'Edit a copy with…' }));
    await settle();
    fireEvent.mouseDown(screen.getByRole('dialog'));
    expect(screen.getByRole('dialog')).toBeTruthy();
    fireEvent.mouseDown(screen.getByTestId('photo-editor-picker-backdrop'));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('Choose Application adds the editor, unhides it and skips name duplicates', async () => {
    localStorage.setItem(STORAGE_KEYS.photoHidden, JSON.stringify(['app:/usr/bin/krita', 'other']));
    const krita: PhotoEditor = { id: 'app:/usr/bin/krita', name: 'krita', target: '/usr/bin/krita', isVimbrel: false, isSystemDefault: false };
    const picks: unknown[] = [krita, { ...GIMP, id: 'app:/opt/GIMP', name: 'GIMP' }, null, { id: 5 }];
    const s = await openPicker([LINUX_PHOTO_DEFAULT, GIMP], { choose_photo_editor: () => picks.shift() });
    const choose = screen.getByRole('button', { name: 'Choose Application…' });
    fireEvent.click(choose);
    await settle();
    expect(rows()).toEqual(['default image app', 'gimp', 'krita']);
    expect(readPhotoHidden()).toEqual(['other']);
    fireEvent.click(choose);
    await settle();
    expect(rows()).toEqual(['default image app', 'gimp', 'krita']);
    expect(readPhotoCustom().map((e) => e.name)).toEqual(['krita', 'GIMP']);
    fireEvent.click(choose);
    await settle();
    expect(s.messages).toEqual([]);
    fireEvent.click(choose);
    await settle();
    await vi.waitFor(() => expect(s.messages).toEqual(['Could not select the application.\n\nchoose_photo_editor did not answer an editor']));
  });

  it('Get Vimbrel hands over to the download dialog; no Get button once Vimbrel is listed', async () => {
    await openPicker([LINUX_PHOTO_DEFAULT, VIMBREL_FOUND]);
    expect(screen.queryByRole('button', { name: 'Get Vimbrel…' })).toBeNull();
    cleanup();
    await openPicker([LINUX_PHOTO_DEFAULT]);
    fireEvent.click(screen.getByRole('button', { name: 'Get Vimbrel…' }));
    expect(screen.getByRole('dialog', { name: 'Download Vimbrel?' })).toBeTruthy();
    expect(screen.queryByRole('dialog', { name: 'Choose a photo editor' })).toBeNull();
  });

  it('on Windows the footer browses and gives the hint', async () => {
    setAgent(WINDOWS_UA);
    await openPicker([WINDOWS_PHOTO_DEFAULT]);
    expect(screen.getByText('Select the editor application file (.exe). Windows will open the Program Files folder.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Browse for application…' })).toBeTruthy();
  });
});

// Both kinds keep one rule: an editor already there by id, or by name ignoring
// case, is neither stored nor shown twice (the rule the listing merges by).
describe.each(['photo', 'video'] as const)('Choose Application for %s editors', (kind) => {
  const editor = (id: string, name: string) =>
    kind === 'photo'
      ? { id, name, target: `/opt/${name}`, isVimbrel: false, isSystemDefault: false }
      : { id, name, target: `/opt/${name}`, isKestrum: false, isSystemDefault: false };
  const THERE = editor('app:/usr/bin/gimp', 'gimp');
  const customKey = kind === 'photo' ? STORAGE_KEYS.photoCustom : STORAGE_KEYS.videoCustom;
  const readCustom = kind === 'photo' ? readPhotoCustom : readVideoCustom;
  afterEach(resetEditors);

  it.each([
    ['a new editor is stored and shown', editor('app:/usr/bin/krita', 'krita'), ['gimp', 'krita']],
    ['the same id under another name is the same editor', editor('app:/usr/bin/gimp', 'GNU Image'), ['gimp']],
    ['the same name in other case under another id is the same editor', editor('app:/opt/GIMP', 'GIMP'), ['gimp']],
  ])('%s', async (_what, chosen, names) => {
    localStorage.setItem(customKey, JSON.stringify([THERE]));
    useEditorStore.setState({ [kind]: { open: true, loading: false, entries: [THERE], menuFor: null } });
    const s = shell({ [`choose_${kind}_editor`]: () => chosen });
    await chooseEditorApplication(kind);
    expect(s.messages).toEqual([]);
    expect(useEditorStore.getState()[kind].entries.map((e) => e.name)).toEqual(names);
    expect(readCustom().map((e) => e.name)).toEqual(names);
  });
});

describe('video editors', () => {
  it('Kestrum not installed opens its download dialog, which Escape closes', async () => {
    shell({ edit_copy_with_video_editor: () => ({ status: 'notInstalled', copyPath: null, editorName: 'Kestrum' }) });
    page('video');
    fireEvent.click(screen.getAllByRole('menuitem')[0]!);
    await settle();
    expect(screen.getByTestId('kestrum-download-backdrop')).toBeTruthy();
    expect(screen.getByRole('dialog', { name: 'Download Kestrum?' }).textContent).toContain('Your video will not be uploaded.');
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('an unavailable video editor gives way to the platform default without a new listing', async () => {
    localStorage.setItem(STORAGE_KEYS.videoDefault, JSON.stringify(KDENLIVE));
    const s = shell({ edit_copy_with_video_editor: () => ({ status: 'unavailable', copyPath: null, editorName: 'kdenlive' }) });
    page('video');
    fireEvent.click(screen.getAllByRole('menuitem')[0]!);
    await settle();
    expect(localStorage.getItem(STORAGE_KEYS.videoDefault)).toBeNull();
    expect(menuTexts()[0]).toBe('Edit a copy with Kestrum');
    expect(s.names()).not.toContain('list_video_editors');
    expect(toastText()).toBeNull();
  });

  it.each([
    ['notInstalled for another editor', () => ({ status: 'notInstalled', copyPath: null, editorName: 'kdenlive' }), "The shell's answer could not be read (notInstalled)"],
    ['a failed call', () => Promise.reject('Video editing requires one video'), 'Video editing requires one video'],
  ])('%s reports the video edit failure with the editor and the reason in the frame\'s notices, not in a box', async (_n, answer, reason) => {
    mountNoticeFrame();
    localStorage.setItem(STORAGE_KEYS.videoDefault, JSON.stringify(KDENLIVE));
    const s = shell({ edit_copy_with_video_editor: answer });
    page('video');
    fireEvent.click(screen.getAllByRole('menuitem')[0]!);
    await settle();
    await vi.waitFor(() => expect(frameNotices().map((n) => n.text)).toEqual([`Could not create or open the edit copy in kdenlive: ${reason}`]));
    expect(s.messages).toEqual([]);
    expect(screen.queryByTestId('kestrum-download-backdrop')).toBeNull();
  });

  it('the picker lists, adds chosen editors by id and reports a failed listing', async () => {
    localStorage.setItem(STORAGE_KEYS.videoCustom, JSON.stringify([{ ...KDENLIVE, id: 'app:/opt/KDENLIVE', name: 'KDENLIVE' }]));
    const s = shell({
      list_video_editors: () => [KESTRUM_RECOMMENDED, KDENLIVE],
      choose_video_editor: () => ({ ...KDENLIVE, id: 'app:/opt/shotcut', name: 'shotcut', isSystemDefault: 'no' }),
    });
    page('video', 4);
    fireEvent.click(screen.getByRole('menuitem', { name: 'Edit a copy with…' }));
    await settle();
    const dialog = screen.getByRole('dialog', { name: 'Choose a video editor' });
    const names = () => [...dialog.querySelectorAll('[data-testid="editor-row"] button:first-child')].map((b) => b.textContent);
    expect(names()).toEqual(['KestrumDefault', 'kdenlive']);
    expect(screen.queryByRole('button', { name: 'Get Kestrum…' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Choose Application…' }));
    await settle();
    expect(names()).toEqual(['KestrumDefault', 'kdenlive', 'shotcut']);
    expect(readVideoCustom().at(-1)).toMatchObject({ name: 'shotcut', isSystemDefault: false });
    expect(s.messages).toEqual([]);
  });

  it('a failed video listing closes the picker with its text', async () => {
    const s = shell({ list_video_editors: () => 'nope' });
    page('video');
    fireEvent.click(screen.getByRole('menuitem', { name: 'Edit a copy with…' }));
    await settle();
    expect(screen.queryByRole('dialog')).toBeNull();
    await vi.waitFor(() => expect(s.messages).toEqual(['Could not find video editors.\n\nlist_video_editors did not answer a list']));
  });
});

describe('page lifetime', () => {
  it('closing the page drops pending answers and stops the toast timer', async () => {
    vi.useFakeTimers();
    const pending = deferred<unknown>();
    const s = shell({ edit_copy_with_photo_editor: () => pending.promise });
    const { view } = page();
    fireEvent.click(screen.getAllByRole('menuitem')[0]!);
    view.unmount();
    expect(useEditorStore.getState().toast.status).toBeNull();
    pending.resolve({ status: 'unavailable', copyPath: null, editorName: 'x' });
    await settle();
    expect(s.names()).not.toContain('list_photo_editors');
    expect(useEditorStore.getState().photo.open).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('a copy that fails after the page closed is still said, naming the editor once, in the frame\'s notices: no box takes the keyboard', async () => {
    mountNoticeFrame();
    const pending = deferred<unknown>();
    const s = shell({ edit_copy_with_photo_editor: () => pending.promise });
    const { view } = page();
    fireEvent.click(screen.getAllByRole('menuitem')[0]!);
    view.unmount();
    pending.reject('Could not open the edit copy in default image app: no such program');
    await settle();
    expect(frameNotices()).toEqual([
      {
        title: 'Editing a copy in default image app',
        text: 'Could not create or open the edit copy: Could not open the edit copy in default image app: no such program',
        failed: true,
      },
    ]);
    expect(s.messages).toEqual([]);
    // The system's own editor is a description, worded in the window's language when shown.
    await inLanguage('zh-CN', () => expect(frameNotices()[0]!.title).toBe('在 默认图片应用 中编辑副本'));
    await inLanguage('zh-TW', () => expect(frameNotices()[0]!.title).toMatch(/預設圖片應用程式/));
  });

  it('a copy of the same file that opens later retires the failure of an earlier one; a failure of another file stays', async () => {
    mountNoticeFrame();
    let answer: () => unknown = () => Promise.reject('no such program');
    shell({ edit_copy_with_photo_editor: () => answer() });
    for (const file of [1, 2]) {
      const { view } = page('photo', file);
      fireEvent.click(screen.getAllByRole('menuitem')[0]!);
      await settle();
      view.unmount();
    }
    expect(frameNotices()).toHaveLength(2);
    answer = () => ({ status: 'opened', copyPath: '/c' });
    page('photo', 1);
    fireEvent.click(screen.getAllByRole('menuitem')[0]!);
    await settle();
    expect(frameNotices()).toHaveLength(1);
  });

  it('a copy that succeeds after the page closed leaves no toast for the next visit', async () => {
    const pending = deferred<unknown>();
    shell({ edit_copy_with_photo_editor: () => pending.promise });
    const { view } = page();
    fireEvent.click(screen.getAllByRole('menuitem')[0]!);
    view.unmount();
    pending.resolve({ status: 'opened', copyPath: '/c' });
    await settle();
    page();
    await settle();
    expect(toastText()).toBeNull();
  });
});
