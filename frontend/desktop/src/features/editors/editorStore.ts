// The library page's editor state: defaults, the two pickers, the download
// dialogs and the status toast. One request counter orders every edit of
// either kind, so only the newest request's answer and timers count. Leaving
// the page supersedes nothing: a copy that fails is said in the frame's notices,
// on the page or after it closed.
import { create } from 'zustand';
import i18n from '../../i18n';
import { errorReason, errorWords } from '../../api/errorText';
import { retireAppWide, tellAppWide, type Words } from '../../api/sharedAction';
import { createLatest } from '../../api/useRequest';
import { callShell } from '../../shell/bridge';
import { nativeErrorMessage } from '../../shell/nativeDialog';
import {
  containsName,
  GENERIC_PHOTO_DEFAULT,
  KESTRUM_DOWNLOAD_URL,
  mergeListed,
  photoPlatformDefault,
  readPhotoCustom,
  readPhotoDefault,
  readPhotoHidden,
  readVideoCustom,
  readVideoDefault,
  readVideoHidden,
  removeStored,
  STORAGE_KEYS,
  toPhotoEditor,
  toShellVideoEditor,
  videoPlatformDefault,
  VIMBREL_DOWNLOAD_URL,
  WINDOWS_PHOTO_DEFAULT,
  writeCustom,
  writeDefault,
  writeHidden,
  type EditorKind,
  type PhotoEditor,
  type VideoEditor,
  editorLabel,
  editorNamed,
  namedText,
} from './editors';

export const OPENED_TOAST_MS = 3_000;
export const STARTING_TOAST_MS = 15_000;

export type ToastStatus = 'opening' | 'starting' | 'opened';

export interface PickerState<T> {
  open: boolean;
  loading: boolean;
  entries: T[];
  /** Id of the entry whose action menu is open. */
  menuFor: string | null;
}

interface EditorState {
  photoDefault: PhotoEditor;
  videoDefault: VideoEditor;
  photo: PickerState<PhotoEditor>;
  video: PickerState<VideoEditor>;
  /** The file each kind works on. */
  photoFileId: number | null;
  videoFileId: number | null;
  vimbrelDownloadOpen: boolean;
  kestrumDownloadOpen: boolean;
  toast: { status: ToastStatus | null; editor: string };
}

const CLOSED = { open: false, loading: false, entries: [], menuFor: null };

function initialState(): EditorState {
  return {
    photoDefault: photoPlatformDefault(),
    videoDefault: videoPlatformDefault(),
    photo: { ...CLOSED },
    video: { ...CLOSED },
    photoFileId: null,
    videoFileId: null,
    vimbrelDownloadOpen: false,
    kestrumDownloadOpen: false,
    toast: { status: null, editor: 'Vimbrel' },
  };
}

export const useEditorStore = create<EditorState>(() => initialState());

const set = useEditorStore.setState;
const get = useEditorStore.getState;
const TEXT_NS = 'library';
const t = (key: string, values: Record<string, unknown> = {}) => i18n.t(key, { ns: TEXT_NS, ...values });

const edits = createLatest('editor request');
// The last request made before the page closed: its success has no page to show on.
let leftAt = 0;
let toastTimer: ReturnType<typeof setTimeout> | null = null;
// Listings of a picker that was closed or reopened since are dropped.
const photoListing = createLatest('photo editor listing');
const videoListing = createLatest('video editor listing');

function cancelToastTimer(): void {
  if (toastTimer !== null) clearTimeout(toastTimer);
  toastTimer = null;
}

function hideToast(): void {
  cancelToastTimer();
  set((s) => ({ toast: { ...s.toast, status: null } }));
}

function showToast(status: ToastStatus, editor: string): void {
  set({ toast: { status, editor } });
}

function showOpened(mine: number, editor: string): void {
  showToast('opened', editor);
  toastTimer = setTimeout(() => {
    if (edits.isCurrent(mine)) hideToast();
  }, OPENED_TOAST_MS);
}

function statusOf(answer: unknown): unknown {
  return answer !== null && typeof answer === 'object' ? (answer as { status?: unknown }).status : undefined;
}

/** Gives the focus back to the file's tile in the grid. */
export function focusTile(fileId: number | null): void {
  if (fileId === null || typeof document === 'undefined') return;
  document.querySelector<HTMLElement>(`[data-media-id="${String(fileId)}"]`)?.focus();
}

/** Reads the stored defaults; the page calls it when it opens. */
export function loadEditorDefaults(): void {
  set({ photoDefault: readPhotoDefault(), videoDefault: readVideoDefault() });
}

/** Whether the answer to request `mine` may change the page: it is the newest and its page is open. */
const onPage = (mine: number) => edits.isCurrent(mine) && mine > leftAt;

/** The page closed: timers stop, dialogs go; a pending copy's failure is still said (in the frame's notices). */
export function resetEditors(): void {
  cancelToastTimer();
  leftAt = edits.mark();
  photoListing.cancel();
  videoListing.cancel();
  set(initialState());
}

export function closePhotoPicker(returnFocus = true): void {
  photoListing.cancel();
  set({ photo: { ...CLOSED } });
  if (returnFocus) focusTile(get().photoFileId);
}

export function closeVideoPicker(): void {
  videoListing.cancel();
  set({ video: { ...CLOSED } });
}

export function toggleActionMenu(kind: 'photo' | 'video', id: string | null): void {
  if (kind === 'photo') set((s) => ({ photo: { ...s.photo, menuFor: s.photo.menuFor === id ? null : id } }));
  else set((s) => ({ video: { ...s.video, menuFor: s.video.menuFor === id ? null : id } }));
}

const EDIT_JOB = 'common:work.editCopy';
// A copy of the same file that opens later retires the failure of an earlier one.
const copyWork = (fileId: number) => `editors:copy:${String(fileId)}`;

function retireFailedCopy(fileId: number, answer: unknown): void {
  if (statusOf(answer) === 'opened') retireAppWide(copyWork(fileId), { key: EDIT_JOB });
}

/** The editor that was used and the shell's own reason; the editor is named once. */
function editFailedWords(editor: string | Words, error: unknown): Words {
  const kept = errorReason(error);
  const reason = 'text' in kept ? kept.text : kept;
  return errorWords(error).includes(namedText(editor))
    ? { key: `${TEXT_NS}:editCopy.failedNamed`, values: { error: reason } }
    : { key: `${TEXT_NS}:editCopy.failed`, values: { editor, error: reason } };
}

/**
 * Said in the frame's notices, on the page as after it closed: the copy may take a while, and a
 * box would take the keyboard from whatever the user does by then. The editor is worded when shown.
 */
function sayEditFailed(mine: number, fileId: number, editor: string | Words, error: unknown): void {
  if (onPage(mine)) hideToast();
  console.error('[LibraryPage] edit copy failed:', error);
  const said = editFailedWords(editor, error);
  tellAppWide({ said, job: { key: EDIT_JOB, values: { editor } }, failed: true, error, key: copyWork(fileId) });
}

function unreadable(status: unknown): Error {
  return new Error(`The shell's answer could not be read (${String(status)})`);
}

export async function editWithVimbrel(fileId: number): Promise<void> {
  const mine = edits.begin();
  set({ photoFileId: fileId });
  cancelToastTimer();
  showToast('opening', 'Vimbrel');
  try {
    const answer = await callShell('edit_copy_with_vimbrel', { fileId });
    retireFailedCopy(fileId, answer);
    if (!edits.isCurrent(mine)) return;
    const status = statusOf(answer);
    if ((status === 'opened' || status === 'notInstalled') && !onPage(mine)) return;
    if (status === 'opened') {
      showOpened(mine, 'Vimbrel');
      return;
    }
    hideToast();
    if (status === 'notInstalled') {
      set({ vimbrelDownloadOpen: true });
      return;
    }
    throw unreadable(status);
  } catch (e) {
    if (!edits.isCurrent(mine)) return;
    sayEditFailed(mine, fileId, 'Vimbrel', e);
  }
}

export async function editWithPhotoEditor(editor: PhotoEditor, fileId: number): Promise<void> {
  // The recommended entry has no program yet: the maker's own command finds it.
  if (editor.isVimbrel && editor.target === '') return editWithVimbrel(fileId);
  const mine = edits.begin();
  if (get().photo.open) closePhotoPicker(false);
  set({ photoFileId: fileId });
  cancelToastTimer();
  showToast('opening', editorLabel(editor));
  try {
    const answer = await callShell('edit_copy_with_photo_editor', { fileId, editor });
    retireFailedCopy(fileId, answer);
    if (!edits.isCurrent(mine)) return;
    const status = statusOf(answer);
    if ((status === 'opened' || status === 'unavailable') && !onPage(mine)) return;
    if (status === 'unavailable') {
      hideToast();
      removeStored(STORAGE_KEYS.photoDefault);
      set({ photoDefault: GENERIC_PHOTO_DEFAULT });
      void openEditorPicker('photo', fileId);
      return;
    }
    if (status === 'opened') {
      if (editor.id === WINDOWS_PHOTO_DEFAULT.id) {
        showToast('starting', editorLabel(editor));
        toastTimer = setTimeout(() => {
          if (edits.isCurrent(mine)) showOpened(mine, editorLabel(editor));
        }, STARTING_TOAST_MS);
      } else {
        showOpened(mine, editorLabel(editor));
      }
      return;
    }
    throw unreadable(status);
  } catch (e) {
    if (!edits.isCurrent(mine)) return;
    sayEditFailed(mine, fileId, editorNamed(editor), e);
  }
}

export async function editWithVideoEditor(editor: VideoEditor, fileId: number): Promise<void> {
  const mine = edits.begin();
  closeVideoPicker();
  set({ videoFileId: fileId });
  cancelToastTimer();
  showToast('opening', editorLabel(editor));
  try {
    const answer = await callShell('edit_copy_with_video_editor', { fileId, editor });
    retireFailedCopy(fileId, answer);
    if (!edits.isCurrent(mine)) return;
    const status = statusOf(answer);
    if ((status === 'opened' || status === 'unavailable' || (status === 'notInstalled' && editor.isKestrum)) && !onPage(mine)) return;
    if (status === 'notInstalled' && editor.isKestrum) {
      hideToast();
      set({ kestrumDownloadOpen: true });
      return;
    }
    if (status === 'unavailable') {
      hideToast();
      removeStored(STORAGE_KEYS.videoDefault);
      set({ videoDefault: videoPlatformDefault() });
      return;
    }
    if (status === 'opened') {
      showOpened(mine, editorLabel(editor));
      return;
    }
    throw unreadable(status);
  } catch (e) {
    if (!edits.isCurrent(mine)) return;
    sayEditFailed(mine, fileId, editorNamed(editor), e);
  }
}

function listOf<T>(answer: unknown, command: string, entry: (v: unknown) => T | null): T[] {
  if (!Array.isArray(answer)) throw new Error(`${command} did not answer a list`);
  return answer.map(entry).filter((x): x is T => x !== null);
}

// What differs between the two pickers; everything else is one code path.
const KINDS = {
  photo: {
    list: 'list_photo_editors',
    choose: 'choose_photo_editor',
    entry: toPhotoEditor,
    readCustom: readPhotoCustom,
    readHidden: readPhotoHidden,
    listing: photoListing,
    close: () => closePhotoPicker(),
    // The default is refreshed from the listing (or falls back) when the photo picker lists.
    refreshDefault: (rows: readonly PhotoEditor[]) => {
      const listed = rows.find((r) => r.id === get().photoDefault.id);
      if (listed) {
        set({ photoDefault: listed });
      } else {
        removeStored(STORAGE_KEYS.photoDefault);
        set({ photoDefault: rows.find((r) => r.isSystemDefault) ?? GENERIC_PHOTO_DEFAULT });
      }
    },
  },
  video: {
    list: 'list_video_editors',
    choose: 'choose_video_editor',
    entry: toShellVideoEditor,
    readCustom: readVideoCustom,
    readHidden: readVideoHidden,
    listing: videoListing,
    close: closeVideoPicker,
    refreshDefault: () => {},
  },
} as const;

type Entry = PhotoEditor | VideoEditor;

/** The same editor: the same id, or the same name ignoring case, as when the picker lists. */
const sameEditor = (list: readonly Entry[], editor: Entry) => list.some((e) => e.id === editor.id) || containsName(list, editor.name);

function setEntries(kind: EditorKind, update: (entries: Entry[]) => Entry[]): void {
  if (kind === 'photo') set((s) => ({ photo: { ...s.photo, entries: update(s.photo.entries) as PhotoEditor[] } }));
  else set((s) => ({ video: { ...s.video, entries: update(s.video.entries) as VideoEditor[] } }));
}

export async function openEditorPicker(kind: EditorKind, fileId: number): Promise<void> {
  const k = KINDS[kind];
  const mine = k.listing.begin();
  const fileKey = kind === 'photo' ? 'photoFileId' : 'videoFileId';
  set({ [fileKey]: fileId, [kind]: { open: true, loading: true, entries: [], menuFor: null } });
  try {
    const answer = await callShell(k.list, { fileId });
    if (!k.listing.isCurrent(mine)) return;
    const rows: Entry[] = mergeListed<Entry>(listOf<Entry>(answer, k.list, k.entry), k.readCustom(), k.readHidden());
    k.refreshDefault(rows as PhotoEditor[]);
    set((s) => ({ [kind]: { ...s[kind], entries: rows, loading: false } }));
  } catch (e) {
    if (!k.listing.isCurrent(mine)) return;
    k.close();
    await nativeErrorMessage(e, t(`${kind}Editor.pickerFailed`));
  }
}

export async function chooseEditorApplication(kind: EditorKind): Promise<void> {
  const k = KINDS[kind];
  try {
    const answer = await callShell(k.choose);
    if (answer === null || answer === undefined) return;
    const editor = k.entry(answer);
    if (!editor) throw new Error(`${k.choose} did not answer an editor`);
    writeHidden(kind, k.readHidden().filter((id) => id !== editor.id));
    const custom: Entry[] = k.readCustom();
    if (!sameEditor(custom, editor)) writeCustom(kind, [...custom, editor]);
    setEntries(kind, (entries) => (sameEditor(entries, editor) ? entries : [...entries, editor]));
  } catch (e) {
    await nativeErrorMessage(e, t(`${kind}Editor.chooseFailed`));
  }
}

export function setPhotoDefault(editor: PhotoEditor): void {
  writeDefault('photo', editor);
  set({ photoDefault: editor });
  closePhotoPicker();
}

export function setVideoDefault(editor: VideoEditor): void {
  writeDefault('video', editor);
  set({ videoDefault: editor });
  closeVideoPicker();
}

export function hidePhotoEditor(editor: PhotoEditor): void {
  if (editor.isSystemDefault) return;
  const hidden = readPhotoHidden();
  if (!hidden.includes(editor.id)) writeHidden('photo', [...hidden, editor.id]);
  set((s) => ({ photo: { ...s.photo, entries: s.photo.entries.filter((e) => e.id !== editor.id), menuFor: null } }));
  if (get().photoDefault.id === editor.id) {
    removeStored(STORAGE_KEYS.photoDefault);
    set({ photoDefault: photoPlatformDefault() });
  }
}

export function hideVideoEditor(editor: VideoEditor): void {
  if (editor.isSystemDefault) return;
  const hidden = readVideoHidden();
  if (!hidden.includes(editor.id)) writeHidden('video', [...hidden, editor.id]);
  set((s) => ({ video: { ...s.video, entries: s.video.entries.filter((e) => e.id !== editor.id), menuFor: null } }));
  if (get().videoDefault.id === editor.id) {
    removeStored(STORAGE_KEYS.videoDefault);
    set({ videoDefault: videoPlatformDefault() });
  }
}

/** "Get Vimbrel…": the picker gives way to the download dialog. */
export function offerVimbrelDownload(): void {
  closePhotoPicker(false);
  set({ vimbrelDownloadOpen: true });
}

export function offerKestrumDownload(): void {
  closeVideoPicker();
  set({ kestrumDownloadOpen: true });
}

export function closeVimbrelDownload(): void {
  set({ vimbrelDownloadOpen: false });
  focusTile(get().photoFileId);
}

export function closeKestrumDownload(): void {
  set({ kestrumDownloadOpen: false });
}

export async function openDownloadPage(kind: 'vimbrel' | 'kestrum'): Promise<void> {
  if (kind === 'vimbrel') closeVimbrelDownload();
  else closeKestrumDownload();
  try {
    await callShell('open_url', { url: kind === 'vimbrel' ? VIMBREL_DOWNLOAD_URL : KESTRUM_DOWNLOAD_URL });
  } catch (e) {
    await nativeErrorMessage(e, t(kind === 'vimbrel' ? 'vimbrel.websiteFailed' : 'kestrum.websiteFailed'));
  }
}
