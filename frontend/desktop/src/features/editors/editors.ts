// Editor entries: the built-in ones, the platform defaults and what the user
// keeps in local storage (default, added and hidden editors).
import { isPlainObject } from '../../api/records';
import i18n from '../../i18n';
import type { Words } from '../../api/sharedAction';

export interface PhotoEditor {
  id: string;
  name: string;
  target: string;
  isVimbrel: boolean;
  isSystemDefault: boolean;
}

export interface VideoEditor {
  id: string;
  name: string;
  target: string;
  isKestrum: boolean;
  isSystemDefault: boolean;
}

export type EditorKind = 'photo' | 'video';

export const GENERIC_PHOTO_DEFAULT: PhotoEditor = { id: 'system-default', name: 'default photo app', target: '', isVimbrel: false, isSystemDefault: true };
export const MAC_PHOTO_DEFAULT: PhotoEditor = {
  id: 'app:/System/Applications/Preview.app',
  name: 'Preview',
  target: '/System/Applications/Preview.app',
  isVimbrel: false,
  isSystemDefault: true,
};
export const WINDOWS_PHOTO_DEFAULT: PhotoEditor = { id: 'system-default-windows', name: 'Microsoft Photos', target: '', isVimbrel: false, isSystemDefault: true };
export const LINUX_PHOTO_DEFAULT: PhotoEditor = { id: 'system-default-linux', name: 'default image app', target: '', isVimbrel: false, isSystemDefault: true };
export const VIMBREL_RECOMMENDED: PhotoEditor = { id: 'vimbrel-recommended', name: 'Vimbrel', target: '', isVimbrel: true, isSystemDefault: false };
export const KESTRUM_RECOMMENDED: VideoEditor = { id: 'kestrum-recommended', name: 'Kestrum', target: '', isKestrum: true, isSystemDefault: false };
export const MAC_VIDEO_DEFAULT: VideoEditor = {
  id: 'app:/System/Applications/QuickTime Player.app',
  name: 'QuickTime Player',
  target: '/System/Applications/QuickTime Player.app',
  isKestrum: false,
  isSystemDefault: true,
};

// The system's own entries carry a description, not a program's name: shown in the window's language.
const DESCRIBED: Record<string, string> = {
  [GENERIC_PHOTO_DEFAULT.id]: 'library:editors.defaultPhotoApp',
  [LINUX_PHOTO_DEFAULT.id]: 'library:editors.defaultImageApp',
};

/** The editor's name for a text said later: a description stays a catalogue text, worded when shown. */
export function editorNamed(editor: { id: string; name: string; isSystemDefault: boolean }): string | Words {
  const key = editor.isSystemDefault ? DESCRIBED[editor.id] : undefined;
  return key ? { key } : editor.name;
}

/** An editor's name as it reads now, in the window's language. */
export const namedText = (named: string | Words): string => (typeof named === 'string' ? named : i18n.t(named.key));

/** The name to show for an editor entry. */
export function editorLabel(editor: { id: string; name: string; isSystemDefault: boolean }): string {
  return namedText(editorNamed(editor));
}

// The maker's download pages; only ever opened over https.
export const DOWNLOAD_SITE = 'https://www.marwend.com';
export const VIMBREL_DOWNLOAD_URL = `${DOWNLOAD_SITE}/apps/vimbrel`;
export const KESTRUM_DOWNLOAD_URL = `${DOWNLOAD_SITE}/apps/kestrum`;

export const STORAGE_KEYS = {
  photoDefault: 'tovrin.library.photoEditor.default.v1',
  photoCustom: 'tovrin.library.photoEditor.custom.v1',
  photoHidden: 'tovrin.library.photoEditor.hidden.v1',
  videoDefault: 'tovrin.library.videoEditor.default.v1',
  videoCustom: 'tovrin.library.videoEditor.custom.v1',
  videoHidden: 'tovrin.library.videoEditor.hidden.v1',
} as const;

function userAgent(): string {
  return typeof navigator !== 'undefined' && typeof navigator.userAgent === 'string' ? navigator.userAgent : '';
}

const isMacAgent = (ua: string) => ua.includes('Macintosh') || ua.includes('Mac OS X');

export function isWindowsAgent(ua: string = userAgent()): boolean {
  return ua.includes('Windows');
}

export function photoPlatformDefault(ua: string = userAgent()): PhotoEditor {
  if (isMacAgent(ua)) return MAC_PHOTO_DEFAULT;
  if (ua.includes('Windows')) return WINDOWS_PHOTO_DEFAULT;
  if (ua.includes('Linux')) return LINUX_PHOTO_DEFAULT;
  return GENERIC_PHOTO_DEFAULT;
}

export function videoPlatformDefault(ua: string = userAgent()): VideoEditor {
  return isMacAgent(ua) ? MAC_VIDEO_DEFAULT : KESTRUM_RECOMMENDED;
}

const texts = (o: Record<string, unknown>) => typeof o.id === 'string' && typeof o.name === 'string' && typeof o.target === 'string';

/** A photo editor only when every field has its type; extra fields are dropped. */
export function toPhotoEditor(v: unknown): PhotoEditor | null {
  if (!isPlainObject(v) || !texts(v) || typeof v.isVimbrel !== 'boolean' || typeof v.isSystemDefault !== 'boolean') return null;
  return { id: v.id as string, name: v.name as string, target: v.target as string, isVimbrel: v.isVimbrel, isSystemDefault: v.isSystemDefault };
}

/** A stored video editor: isSystemDefault counts when truthy. */
export function toStoredVideoEditor(v: unknown): VideoEditor | null {
  if (!isPlainObject(v) || !texts(v) || typeof v.isKestrum !== 'boolean') return null;
  return { id: v.id as string, name: v.name as string, target: v.target as string, isKestrum: v.isKestrum, isSystemDefault: Boolean(v.isSystemDefault) };
}

/** A video editor from the shell: isSystemDefault only when it is true. */
export function toShellVideoEditor(v: unknown): VideoEditor | null {
  const e = toStoredVideoEditor(v);
  return e && isPlainObject(v) ? { ...e, isSystemDefault: v.isSystemDefault === true } : null;
}

function readJson(key: string, what: string): { ok: true; value: unknown } | { ok: false } {
  let text: string | null;
  try {
    text = localStorage.getItem(key);
  } catch (e) {
    console.warn(`[LibraryPage] could not read ${what}:`, e);
    return { ok: false };
  }
  if (text === null) return { ok: false };
  try {
    return { ok: true, value: JSON.parse(text) as unknown };
  } catch (e) {
    console.warn(`[LibraryPage] could not read ${what}:`, e);
    return { ok: false };
  }
}

function write(key: string, value: unknown): void {
  try {
    localStorage.setItem(key, JSON.stringify(value));
  } catch (e) {
    console.warn(`[LibraryPage] could not store ${key}:`, e);
  }
}

export function removeStored(key: string): void {
  try {
    localStorage.removeItem(key);
  } catch (e) {
    console.warn(`[LibraryPage] could not remove ${key}:`, e);
  }
}

export function readPhotoDefault(): PhotoEditor {
  const r = readJson(STORAGE_KEYS.photoDefault, 'the default photo editor');
  return (r.ok ? toPhotoEditor(r.value) : null) ?? photoPlatformDefault();
}

export function readVideoDefault(): VideoEditor {
  const r = readJson(STORAGE_KEYS.videoDefault, 'the default video editor');
  return (r.ok ? toStoredVideoEditor(r.value) : null) ?? videoPlatformDefault();
}

function readList<T>(key: string, what: string, entry: (v: unknown) => T | null): T[] {
  const r = readJson(key, what);
  if (!r.ok || !Array.isArray(r.value)) return [];
  return r.value.map(entry).filter((x): x is T => x !== null);
}

export const readPhotoCustom = () => readList(STORAGE_KEYS.photoCustom, 'custom photo editors', toPhotoEditor);
export const readVideoCustom = () => readList(STORAGE_KEYS.videoCustom, 'video editors', toStoredVideoEditor);
const asText = (v: unknown) => (typeof v === 'string' ? v : null);
export const readPhotoHidden = () => readList(STORAGE_KEYS.photoHidden, 'hidden photo editors', asText);
export const readVideoHidden = () => readList(STORAGE_KEYS.videoHidden, 'hidden video editors', asText);

export const writeDefault = (kind: EditorKind, e: PhotoEditor | VideoEditor) => write(kind === 'photo' ? STORAGE_KEYS.photoDefault : STORAGE_KEYS.videoDefault, e);
export const writeCustom = (kind: EditorKind, list: readonly (PhotoEditor | VideoEditor)[]) => write(kind === 'photo' ? STORAGE_KEYS.photoCustom : STORAGE_KEYS.videoCustom, list);
export const writeHidden = (kind: EditorKind, ids: readonly string[]) => write(kind === 'photo' ? STORAGE_KEYS.photoHidden : STORAGE_KEYS.videoHidden, ids);

const sameName = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

/**
 * The picker's rows: listed entries that are system defaults or not hidden,
 * then the stored custom entries not hidden and not already there by id or name.
 */
export function mergeListed<T extends { id: string; name: string; isSystemDefault: boolean }>(listed: readonly T[], custom: readonly T[], hidden: readonly string[]): T[] {
  const hiddenSet = new Set(hidden);
  const rows = listed.filter((e) => e.isSystemDefault || !hiddenSet.has(e.id));
  for (const c of custom) {
    if (hiddenSet.has(c.id)) continue;
    if (rows.some((r) => r.id === c.id || sameName(r.name, c.name))) continue;
    rows.push(c);
  }
  return rows;
}

export function containsName(list: readonly { name: string }[], name: string): boolean {
  return list.some((e) => sameName(e.name, name));
}
