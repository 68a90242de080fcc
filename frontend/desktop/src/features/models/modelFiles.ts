// The Tier 2 model files as the AI models tab lists them.
import { isPlainObject } from '../../api/records';
import type { Tier } from '../../components/tier';

export interface ModelEntry {
  id: string;
  filename: string;
  description: string;
  sizeBytes: number;
  present: boolean;
}

/** The `models` of GET /api/models; entries that are no objects are dropped. */
export function toModelList(raw: unknown): ModelEntry[] {
  const list = isPlainObject(raw) && Array.isArray(raw.models) ? raw.models : [];
  return list.filter(isPlainObject).map((m) => ({
    id: typeof m.id === 'string' ? m.id : '',
    filename: typeof m.filename === 'string' ? m.filename : '',
    description: typeof m.description === 'string' ? m.description : '',
    sizeBytes: typeof m.sizeBytes === 'number' && Number.isFinite(m.sizeBytes) && m.sizeBytes >= 0 ? m.sizeBytes : 0,
    present: m.present === true,
  }));
}

interface RowText {
  label: string;
  desc: string | null;
}

const ROWS: Record<string, RowText> = {
  clip: { label: 'models.row.clip', desc: 'models.row.clip.desc' },
  'face-det': { label: 'models.row.faceDet', desc: 'models.row.faceDet.desc' },
  'face-rec': { label: 'models.row.faceRec', desc: 'models.row.faceRec.desc' },
  mobilenet: { label: 'models.row.mobilenet', desc: 'models.row.mobilenet.desc' },
  minilm: { label: 'models.row.minilm', desc: 'models.row.minilm.desc' },
  'minilm-vocab': { label: 'models.row.minilmVocab', desc: null },
  'siglip-text': { label: 'models.row.siglipText', desc: 'models.row.siglipText.desc' },
  'siglip-tokenizer': { label: 'models.row.siglipTokenizer', desc: null },
};

/** Companion files and the model they belong to. */
export const COMPANION_OF: Readonly<Record<string, string>> = { 'minilm-vocab': 'minilm', 'siglip-tokenizer': 'siglip-text' };

const hasOwn = (o: object, k: string) => Object.prototype.hasOwnProperty.call(o, k);

/** Catalogue keys of a row; an unknown id has none (it shows its description). */
export function rowText(id: string): RowText | null {
  return hasOwn(ROWS, id) ? ROWS[id] : null;
}

export function companionOf(id: string): string | null {
  return hasOwn(COMPANION_OF, id) ? COMPANION_OF[id] : null;
}

export function hasCompanion(id: string): boolean {
  return Object.values(COMPANION_OF).includes(id);
}

export function isComplete(list: readonly ModelEntry[]): boolean {
  return list.length > 0 && list.every((m) => m.present);
}

export function presentCount(list: readonly ModelEntry[]): number {
  return list.filter((m) => m.present).length;
}

/** KB without decimals below 1 MiB, else MB with one decimal. */
export function formatModelSize(bytes: number): string {
  if (bytes < 1_048_576) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / 1_048_576).toFixed(1)} MB`;
}

export interface DownloadProgress {
  status: string;
  filename: string;
  bytesReceived: number | undefined;
  bytesTotal: number | undefined;
  index: number | undefined;
  total: number | undefined;
}

const optCount = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : undefined);

export function toDownloadProgress(raw: unknown): DownloadProgress {
  const p = isPlainObject(raw) ? raw : {};
  return {
    status: typeof p.status === 'string' ? p.status : '',
    filename: typeof p.filename === 'string' ? p.filename : '',
    bytesReceived: optCount(p.bytesReceived),
    bytesTotal: optCount(p.bytesTotal),
    index: optCount(p.index),
    total: optCount(p.total),
  };
}

/** The file being downloaded now, if the last payload names one. */
export function currentFile(downloading: boolean, last: DownloadProgress | null): string | null {
  return downloading && last && last.status === 'downloading' && last.filename !== '' ? last.filename : null;
}

export type Translate = (key: string, params?: Record<string, unknown>) => string;

export function progressText(t: Translate, downloading: boolean, last: DownloadProgress | null, list: readonly ModelEntry[]): string {
  const file = currentFile(downloading, last);
  if (file === null) {
    const present = presentCount(list);
    return downloading && present > 0
      ? t('settings:models.progress.downloaded', { count: present, total: list.length })
      : t('settings:models.progress.starting');
  }
  let s = t('settings:models.progress.downloading', { filename: file });
  if (last?.bytesReceived !== undefined) {
    s += ` ${formatModelSize(last.bytesReceived)}`;
    if (last.bytesTotal !== undefined) s += ` / ${formatModelSize(last.bytesTotal)}`;
  }
  return s;
}

// ---- Collapse states -------------------------------------------------------------------------

export const TIER1_COLLAPSED_KEY = 'tovrin.settings.models.tier1Collapsed';
export const TIER2_COLLAPSED_KEY = 'tovrin.settings.models.tier2Collapsed';

/** The stored choice: null when absent (the default applies); any text but "true" is false. */
export function readCollapsed(key: string): boolean | null {
  let v: string | null = null;
  try {
    v = localStorage.getItem(key);
  } catch {
    return null;
  }
  return v === null ? null : v === 'true';
}

export function writeCollapsed(key: string, collapsed: boolean | null): void {
  try {
    if (collapsed === null) localStorage.removeItem(key);
    else localStorage.setItem(key, collapsed ? 'true' : 'false');
  } catch {
    // storage unavailable: the choice lasts for this view only
  }
}

export function defaultCollapsed(section: 1 | 2, tier: Tier): boolean {
  return section === 1 ? tier !== 'basic' : tier === 'advanced';
}
