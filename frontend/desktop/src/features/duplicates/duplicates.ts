// Duplicate groups as the server answers them, and what each trash move leaves listed.

export interface DuplicateCandidate {
  id: number;
  filename: string;
  path: string;
  width: number | null;
  height: number | null;
  sizeBytes: number;
  takenAt: number | null;
}

export interface DuplicateGroup {
  matchType: 'exact' | 'near';
  fileIds: number[];
  keeperId: number;
  candidates: DuplicateCandidate[];
}

const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);
const isId = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v) && v >= 0;
const finite = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);

function toCandidate(v: unknown): DuplicateCandidate | null {
  if (!isObject(v) || !isId(v.id)) return null;
  const size = finite(v.sizeBytes);
  return {
    id: v.id,
    filename: typeof v.filename === 'string' ? v.filename : '',
    path: typeof v.path === 'string' ? v.path : '',
    width: finite(v.width),
    height: finite(v.height),
    sizeBytes: size !== null && size > 0 ? size : 0,
    takenAt: finite(v.takenAt),
  };
}

/** A group needs two or more distinct files and a keeper among them; anything else is dropped. */
function toGroup(v: unknown): DuplicateGroup | null {
  if (!isObject(v) || (v.matchType !== 'exact' && v.matchType !== 'near') || !Array.isArray(v.fileIds)) return null;
  const fileIds = [...new Set(v.fileIds.filter(isId))];
  if (fileIds.length < 2 || !isId(v.keeperId) || !fileIds.includes(v.keeperId)) return null;
  const candidates = Array.isArray(v.candidates) ? v.candidates.map(toCandidate).filter((c): c is DuplicateCandidate => c !== null && fileIds.includes(c.id)) : [];
  return { matchType: v.matchType, fileIds, keeperId: v.keeperId, candidates };
}

export function toDuplicateScan(answer: unknown): { groups: DuplicateGroup[]; scannedCount: number } {
  const o = isObject(answer) ? answer : {};
  const groups = Array.isArray(o.groups) ? o.groups.map(toGroup).filter((g): g is DuplicateGroup => g !== null) : [];
  const seen = new Set<string>();
  const unique = groups.filter((g) => {
    const k = groupKey(g);
    if (seen.has(k)) return false;
    seen.add(k);
    return true;
  });
  const scanned = finite(o.scannedCount);
  return { groups: unique, scannedCount: scanned !== null && scanned > 0 ? Math.floor(scanned) : 0 };
}

export const groupKey = (g: Pick<DuplicateGroup, 'fileIds'>) => g.fileIds.join(',');

export function savingOf(g: DuplicateGroup, keeper: number): number {
  return g.candidates.filter((c) => c.id !== keeper).reduce((sum, c) => sum + c.sizeBytes, 0);
}

export const extrasOf = (g: DuplicateGroup, keeper: number) => g.fileIds.filter((id) => id !== keeper);

export function mergeAllPlan(groups: readonly DuplicateGroup[]): { groupCount: number; files: number; size: number; ids: number[] } {
  const exact = groups.filter((g) => g.matchType === 'exact');
  return {
    groupCount: exact.length,
    files: exact.reduce((n, g) => n + g.fileIds.length - 1, 0),
    size: exact.reduce((n, g) => n + savingOf(g, g.keeperId), 0),
    ids: exact.flatMap((g) => extrasOf(g, g.keeperId)),
  };
}

/** After a merge of all exact groups: the groups still listed and the keys now marked as failed in part. */
export function afterMergeAll(groups: readonly DuplicateGroup[], failures: readonly string[]): { groups: DuplicateGroup[]; failedKeys: string[] } {
  const failed = new Set(failures);
  const failedKeys: string[] = [];
  const kept = groups.filter((g) => {
    if (g.matchType !== 'exact') return true;
    const stays = failed.size > 0 && g.candidates.some((c) => c.id !== g.keeperId && c.path !== '' && failed.has(c.path));
    if (stays) failedKeys.push(groupKey(g));
    return stays;
  });
  return { groups: kept, failedKeys };
}

/** `diskTrashFailures` of a trash answer; missing means none. */
export function trashFailures(answer: unknown): string[] {
  const o = isObject(answer) ? answer : {};
  return Array.isArray(o.diskTrashFailures) ? o.diskTrashFailures.filter((x): x is string => typeof x === 'string') : [];
}

export const TRASH_FAILURE_LIMIT = 500;

/** The page's list: no repeats, at most the first 500. */
export function mergeTrashFailures(list: readonly string[], more: readonly string[]): string[] {
  if (more.length === 0 || list.length >= TRASH_FAILURE_LIMIT) return [...list];
  const have = new Set(list);
  const out = [...list];
  for (const entry of more) {
    if (out.length >= TRASH_FAILURE_LIMIT) break;
    if (have.has(entry)) continue;
    have.add(entry);
    out.push(entry);
  }
  return out;
}
