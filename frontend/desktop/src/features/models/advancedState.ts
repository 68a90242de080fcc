// What the advanced model panel reads from the server and how it explains it.
import type { TFunction } from 'i18next';
import { isPlainObject, toAdvancedModelState, type AdvancedModelState } from '../../api/records';
import { withDetail } from '../../i18n/punctuation';
import type { Said } from '../../api/sharedAction';

export type ModelFamily = 'gemma4' | 'qwen-vl';

export interface AdvancedSettings {
  enabled: boolean;
  family: ModelFamily;
  size: string;
  qwenSize: string;
}

export interface MachineCapabilities {
  totalMemoryGB: number;
  diskFreeGB: number;
  gpu: string | undefined;
  gpuAcceleration: string;
}

export interface GemmaModel {
  id: string;
  totalSizeBytes: number;
  minRamGB: number;
  description: string;
  downloaded: boolean;
}

export interface PanelState extends Omit<AdvancedModelState, 'settings' | 'capabilities' | 'models'> {
  settings: AdvancedSettings;
  capabilities: MachineCapabilities;
  models: GemmaModel[];
}

export const GEMMA_PREFIX = 'gemma4-';
export const MIN_MEMORY_GB = 8;
export const OLLAMA_DOWNLOAD_URL = 'https://ollama.com/download';

const finite = (v: unknown, def = 0) => (typeof v === 'number' && Number.isFinite(v) ? v : def);
const textOr = (v: unknown, def: string) => (typeof v === 'string' ? v : def);

/** "qwen3" was the earlier name of the Qwen family; anything unknown is Gemma. */
export function toFamily(v: unknown): ModelFamily {
  return v === 'qwen-vl' || v === 'qwen3' ? 'qwen-vl' : 'gemma4';
}

export function toPanelState(raw: unknown): PanelState {
  const base = toAdvancedModelState(raw);
  const s = base.settings;
  const c = base.capabilities;
  const o = isPlainObject(raw) ? raw : {};
  const models = Array.isArray(o.models) ? o.models.filter(isPlainObject) : [];
  return {
    ...base,
    settings: {
      enabled: s.enabled === true,
      family: toFamily(s.family),
      size: textOr(s.size, ''),
      qwenSize: typeof s.qwenSize === 'string' && s.qwenSize !== '' ? s.qwenSize : '3b',
    },
    capabilities: {
      totalMemoryGB: finite(c.totalMemoryGB),
      diskFreeGB: finite(c.diskFreeGB),
      gpu: typeof c.gpu === 'string' && c.gpu !== '' ? c.gpu : undefined,
      gpuAcceleration: textOr(c.gpuAcceleration, ''),
    },
    models: models
      .map((m) => ({
        id: textOr(m.id, ''),
        totalSizeBytes: finite(m.totalSizeBytes),
        minRamGB: finite(m.minRamGB),
        description: textOr(m.description, ''),
        downloaded: m.downloaded === true,
      }))
      .filter((m) => m.id.startsWith(GEMMA_PREFIX) && m.id.length > GEMMA_PREFIX.length),
  };
}

export interface QwenSize {
  id: string;
  label: string;
  totalSizeBytes: number;
  minRamGB: number;
  subtitleKey: string;
}

export const QWEN_SIZES: readonly QwenSize[] = [
  { id: '3b', label: '3B', totalSizeBytes: 3_200_000_000, minRamGB: 8, subtitleKey: 'advancedModel.qwen.3b.subtitle' },
  { id: '7b', label: '7B', totalSizeBytes: 5_400_000_000, minRamGB: 16, subtitleKey: 'advancedModel.qwen.7b.subtitle' },
  { id: '32b', label: '32B', totalSizeBytes: 20_000_000_000, minRamGB: 48, subtitleKey: 'advancedModel.qwen.32b.subtitle' },
  { id: '72b', label: '72B', totalSizeBytes: 45_000_000_000, minRamGB: 96, subtitleKey: 'advancedModel.qwen.72b.subtitle' },
];

/** The size in whole GB as the size lists show it. */
export function footprintGB(bytes: number): number {
  return Math.round(bytes / 1e9);
}

export function needsMoreMemory(minRamGB: number, totalMemoryGB: number): boolean {
  return minRamGB > totalMemoryGB;
}

export interface SizeListView<T> {
  shown: T[];
  /** How many the show-more control names; 0 hides it. */
  hiddenCount: number;
  showHide: boolean;
}

/**
 * Sizes that need more memory than the computer has are left out unless the
 * user asked to see them all; `filter` false lists every size.
 */
export function sizeListView<T extends { minRamGB: number }>(
  items: readonly T[],
  totalMemoryGB: number,
  showAll: boolean,
  filter = true,
): SizeListView<T> {
  const tooBig = items.filter((i) => needsMoreMemory(i.minRamGB, totalMemoryGB)).length;
  if (!filter) return { shown: [...items], hiddenCount: 0, showHide: false };
  if (showAll) return { shown: [...items], hiddenCount: 0, showHide: tooBig > 0 };
  return { shown: items.filter((i) => !needsMoreMemory(i.minRamGB, totalMemoryGB)), hiddenCount: tooBig, showHide: false };
}

/** The label of the chosen model, or null when the server offers no such Gemma model. */
export function chosenModelLabel(state: PanelState): string | null {
  if (state.settings.family === 'qwen-vl') return state.settings.qwenSize.toUpperCase();
  const model = state.models.find((m) => m.id === GEMMA_PREFIX + state.settings.size);
  return model ? state.settings.size.toUpperCase() : null;
}

// ---- Memory messages -------------------------------------------------------------------------

export const MEMORY_CODES = ['OLLAMA_OOM:', 'OLLAMA_METAL_OOM:', 'OLLAMA_LOAD:', 'OLLAMA_UPGRADE:'] as const;
export const LOAD_FAILED = 'LOAD_FAILED:';

/** A load error as the memory message keeps it: a known code unchanged, else marked as a plain failure. */
export function loadErrorMessage(error: unknown): string {
  const text = typeof error === 'string' ? error : error instanceof Error ? error.message : String(error ?? '');
  return MEMORY_CODES.some((c) => text.startsWith(c)) ? text : LOAD_FAILED + text;
}

function splitAtColon(s: string): [string, string | undefined] {
  const i = s.indexOf(':');
  return i === -1 ? [s, undefined] : [s.slice(0, i), s.slice(i + 1)];
}

export type MemoryNotice =
  | { kind: 'metalOom'; totalGB: number }
  | { kind: 'oom'; detail: string }
  | { kind: 'upgrade'; running: string; required: string }
  | { kind: 'ollamaLoad'; status: string; detail: string; detailKey: string | null }
  | { kind: 'loadFailed'; detail: string }
  | { kind: 'text'; text: string };

export function memoryNotice(message: string): MemoryNotice | null {
  if (message === '') return null;
  if (message.startsWith('OLLAMA_METAL_OOM:')) {
    const detail = message.slice('OLLAMA_METAL_OOM:'.length);
    const [first] = splitAtColon(detail);
    const gb = /^\d+$/.test(first.trim()) ? Number(first.trim()) : NaN;
    return Number.isSafeInteger(gb) && gb > 0 ? { kind: 'metalOom', totalGB: gb } : { kind: 'loadFailed', detail };
  }
  if (message.startsWith('OLLAMA_OOM:')) return { kind: 'oom', detail: message.slice('OLLAMA_OOM:'.length) };
  if (message.startsWith('OLLAMA_UPGRADE:')) {
    const [running, required] = splitAtColon(message.slice('OLLAMA_UPGRADE:'.length));
    return { kind: 'upgrade', running, required: required ?? '' };
  }
  if (message.startsWith('OLLAMA_LOAD:')) {
    const [status, rest = ''] = splitAtColon(message.slice('OLLAMA_LOAD:'.length));
    const lower = rest.toLowerCase();
    const detailKey = lower.includes('model failed to load')
      ? 'advancedModel.memory.ollamaDetail.loadFailed'
      : lower.includes('not found')
        ? 'advancedModel.memory.ollamaDetail.notFound'
        : null;
    return { kind: 'ollamaLoad', status, detail: rest, detailKey };
  }
  if (message.startsWith(LOAD_FAILED)) return { kind: 'loadFailed', detail: message.slice(LOAD_FAILED.length) };
  return { kind: 'text', text: message };
}

// ---- Pull progress ---------------------------------------------------------------------------

export interface PullProgress {
  label: string;
  receivedMB: number;
  totalMB: number;
  percent: number;
}

/** The message line: a catalogue key with its values, or the server's own text. */
/** A catalogue text: the server's words go in as the reason, never shown alone. */
export type PanelMessage = { key: string; params?: Record<string, string | number> };

const WARNING_KEYS = new Set(['advancedModel.download.failed', 'advancedModel.download.failedNoReason', 'advancedModel.download.finishedWithErrors']);

/** Failed downloads show in red. */
export function isWarningMessage(m: PanelMessage): boolean {
  return WARNING_KEYS.has(m.key);
}

/** A download's failure in the window's language, with the server's words (its own "Download failed:" dropped) as the reason. */
export function downloadFailure(error: string | null): PanelMessage {
  const reason = (error ?? '').replace(/^\s*download failed\s*:?\s*/i, '').trim();
  return reason === '' ? { key: 'advancedModel.download.failedNoReason' } : { key: 'advancedModel.download.failed', params: { error: reason } };
}

/** What a `gemma:download-progress` payload changes; `undefined` fields stay as they are. */
export interface ProgressEffect {
  pulling?: boolean;
  progress?: PullProgress | null;
  message?: PanelMessage | null;
}

const count = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : undefined);
const toMB = (bytes: number) => Math.round(bytes / 1024 / 1024);

export function downloadProgressEffect(raw: unknown): ProgressEffect {
  const p = isPlainObject(raw) ? raw : {};
  const fileIndex = count(p.fileIndex);
  const fileCount = count(p.fileCount);
  if (p.status === 'downloading') {
    const label =
      fileCount !== undefined && fileCount > 1
        ? `file ${Math.floor(fileIndex ?? 0) + 1}/${fileCount}`
        : textOr(p.filename, '');
    const received = count(p.bytesReceived);
    const total = count(p.bytesTotal);
    const pct = count(p.pct);
    if (received !== undefined && total !== undefined) {
      return { pulling: true, progress: { label, receivedMB: toMB(received), totalMB: toMB(total), percent: pct ?? 0 }, message: null };
    }
    if (pct !== undefined) return { pulling: true, progress: { label, receivedMB: 0, totalMB: 0, percent: pct }, message: null };
    return { pulling: true, progress: null, message: { key: 'advancedModel.download.downloadProgress', params: { label } } };
  }
  if (p.status === 'error') {
    const last = fileIndex !== undefined && fileCount !== undefined && fileIndex + 1 >= fileCount;
    return {
      ...(last ? { pulling: false } : {}),
      progress: null,
      message: downloadFailure(typeof p.error === 'string' ? p.error : null),
    };
  }
  if (p.status === 'done') return { progress: null, message: { key: 'advancedModel.modelSize.downloaded' } };
  return {};
}

/** The figures after "Downloading {label}…" on the progress line. */
export function progressFigures(p: PullProgress): string {
  let s = p.receivedMB > 0 ? ` ${p.receivedMB}` : ' ';
  const pct = Math.round(p.percent);
  if (p.totalMB > 0) s = withDetail(`${s} / ${p.totalMB} MB`, `${pct}%`);
  else if (p.percent > 0) s += ` ${pct}%`;
  return s;
}

/** Errors of the complete event: a count of 0 or anything unreadable counts as none. */
export function completionErrors(raw: unknown): number {
  const e = isPlainObject(raw) ? raw.errors : undefined;
  return typeof e === 'number' && Number.isFinite(e) && e > 0 ? e : 0;
}

/** A memory message as one line, for saying it away from the panel (null when the panel has none). */
export function memoryNoticeSaid(message: string, t: TFunction): Said | null {
  const n = memoryNotice(message);
  if (!n) return null;
  switch (n.kind) {
    case 'metalOom':
      return { key: 'settings:advancedModel.memory.metalOom.title' };
    case 'oom':
      return { key: 'settings:advancedModel.memory.outOfMemory' };
    case 'upgrade':
      return { key: 'settings:advancedModel.memory.ollamaUpgrade.title' };
    case 'ollamaLoad':
      return { key: 'settings:advancedModel.memory.ollamaLoadError', values: { status: n.status, detail: n.detailKey ? t(`settings:${n.detailKey}`) : n.detail } };
    case 'loadFailed':
      return { key: 'settings:advancedModel.memory.loadFailed', values: { error: n.detail } };
    case 'text':
      return { text: n.text };
  }
}
