// Face groups, merge pairs and the rebuild status as the People page reads them,
// and the pure list updates the page applies after each action.
import { isPlainObject, toPersonProfile, type PersonProfile } from '../../api/records';

export type ClusterId = number | string;

export interface FaceRebuildStatus {
  state: string;
  done: number;
  total: number;
  skipped?: { count: number };
}

export interface SampleFile {
  fileId: number;
  faceId: ClusterId;
}

export interface ClusterSuggestion {
  clusterId: ClusterId;
  fileCount: number;
  faceCount: number;
  sampleFiles: SampleFile[];
}

export interface MergeSuggestion {
  clusterA: ClusterId;
  clusterB: ClusterId;
  samplesA: { faceId: ClusterId }[];
  samplesB: { faceId: ClusterId }[];
}

export interface HiddenGroup {
  clusterId: ClusterId;
  faceCount: number;
  coverFaceId: ClusterId | null;
}

const count = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) && v >= 0 ? Math.floor(v) : 0);

/** An id usable in a path: a finite number or a non-empty text. */
export function toId(v: unknown): ClusterId | null {
  if (typeof v === 'number' && Number.isFinite(v)) return v;
  if (typeof v === 'string' && v.trim() !== '') return v;
  return null;
}

const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

/** Throws on an answer that is not a status: the caller retries it as a failed read. */
export function toFaceRebuildStatus(raw: unknown): FaceRebuildStatus {
  if (!isPlainObject(raw) || typeof raw.state !== 'string') throw new Error('rebuild status answer holds no state');
  const status: FaceRebuildStatus = { state: raw.state, done: count(raw.done), total: count(raw.total) };
  if (isPlainObject(raw.skipped)) status.skipped = { count: count(raw.skipped.count) };
  return status;
}

export function isRebuildActive(status: FaceRebuildStatus | null): boolean {
  return status !== null && status.state !== 'idle';
}

/** Entries without a usable id are dropped, and so is a second entry of one id. */
function uniqueBy<T>(items: T[], key: (item: T) => ClusterId): T[] {
  const seen = new Set<string>();
  return items.filter((item) => {
    const k = String(key(item));
    if (seen.has(k)) return false;
    seen.add(k);
    return true;
  });
}

function toSampleFile(raw: unknown): SampleFile | null {
  if (!isPlainObject(raw)) return null;
  const faceId = toId(raw.faceId);
  const fileId = raw.fileId;
  if (faceId === null || typeof fileId !== 'number' || !Number.isSafeInteger(fileId) || fileId < 0) return null;
  return { fileId, faceId };
}

function toFaceSample(raw: unknown): { faceId: ClusterId } | null {
  const faceId = isPlainObject(raw) ? toId(raw.faceId) : null;
  return faceId === null ? null : { faceId };
}

const present = <T>(v: T | null): v is T => v !== null;

export function toClusterSuggestion(raw: unknown): ClusterSuggestion | null {
  if (!isPlainObject(raw)) return null;
  const clusterId = toId(raw.clusterId);
  if (clusterId === null) return null;
  return {
    clusterId,
    fileCount: count(raw.fileCount),
    faceCount: count(raw.faceCount),
    sampleFiles: list(raw.sampleFiles).map(toSampleFile).filter(present),
  };
}

export function toMergeSuggestion(raw: unknown): MergeSuggestion | null {
  if (!isPlainObject(raw)) return null;
  const clusterA = toId(raw.clusterA);
  const clusterB = toId(raw.clusterB);
  if (clusterA === null || clusterB === null || String(clusterA) === String(clusterB)) return null;
  return {
    clusterA,
    clusterB,
    samplesA: list(raw.samplesA).map(toFaceSample).filter(present),
    samplesB: list(raw.samplesB).map(toFaceSample).filter(present),
  };
}

export function toHiddenGroup(raw: unknown): HiddenGroup | null {
  if (!isPlainObject(raw)) return null;
  const clusterId = toId(raw.clusterId);
  if (clusterId === null) return null;
  return { clusterId, faceCount: count(raw.faceCount), coverFaceId: toId(raw.coverFaceId) };
}

export interface SuggestionsAnswer<T> {
  preparing: boolean;
  suggestions: T[];
}

export function toSuggestionsAnswer(raw: unknown): SuggestionsAnswer<ClusterSuggestion> {
  const o = isPlainObject(raw) ? raw : {};
  return {
    preparing: o.preparing === true,
    suggestions: uniqueBy(list(o.suggestions).map(toClusterSuggestion).filter(present), (s) => s.clusterId),
  };
}

export function toMergeAnswer(raw: unknown): SuggestionsAnswer<MergeSuggestion> {
  const o = isPlainObject(raw) ? raw : {};
  return {
    preparing: o.preparing === true,
    suggestions: uniqueBy(list(o.suggestions).map(toMergeSuggestion).filter(present), pairKey),
  };
}

export function toHiddenAnswer(raw: unknown): HiddenGroup[] {
  const o = isPlainObject(raw) ? raw : {};
  return uniqueBy(list(o.hidden).map(toHiddenGroup).filter(present), (h) => h.clusterId);
}

/** Profiles without a usable id cannot be opened, renamed or deleted: they are left out. */
export function toProfilesAnswer(raw: unknown): PersonProfile[] {
  const o = isPlainObject(raw) ? raw : {};
  return uniqueBy(
    list(o.profiles)
      .map(toPersonProfile)
      .filter((p) => toId(p.id) !== null),
    (p) => p.id,
  );
}

/** The `profile` of an assign answer; throws when there is none to show. */
export function toAssignedProfile(raw: unknown): PersonProfile {
  const p = isPlainObject(raw) && isPlainObject(raw.profile) ? toPersonProfile(raw.profile) : null;
  if (!p || toId(p.id) === null) throw new Error('assign answer holds no profile');
  return p;
}

export function pairKey(m: { clusterA: ClusterId; clusterB: ClusterId }): string {
  return `${m.clusterA}:${m.clusterB}`;
}

export const sameId = (a: ClusterId | null | undefined, b: ClusterId | null | undefined): boolean =>
  a !== null && a !== undefined && b !== null && b !== undefined && String(a) === String(b);

/** The path segment of an id that came from the server. */
export const seg = (id: ClusterId): string => encodeURIComponent(String(id));

// ---- Grouping distance ---------------------------------------------------------

export const EPS_MIN = 0.6;
export const EPS_MID = 1.0;
export const EPS_MAX = 1.128;
export const DEFAULT_EPS = 1;

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export function epsFromSlider(position: number): number {
  const p = clamp(Number.isFinite(position) ? position : 0.5, 0, 1);
  if (p <= 0.5) return EPS_MIN + (p / 0.5) * (EPS_MID - EPS_MIN);
  return EPS_MID + ((p - 0.5) / 0.5) * (EPS_MAX - EPS_MID);
}

export function sliderFromEps(eps: number): number {
  const e = clamp(Number.isFinite(eps) ? eps : DEFAULT_EPS, EPS_MIN, EPS_MAX);
  if (e <= EPS_MID) return ((e - EPS_MIN) / (EPS_MID - EPS_MIN)) * 0.5;
  return 0.5 + ((e - EPS_MID) / (EPS_MAX - EPS_MID)) * 0.5;
}

// ---- List updates ------------------------------------------------------------------

const collator = () => new Intl.Collator(undefined);

export function sortProfilesByName(profiles: PersonProfile[]): PersonProfile[] {
  const c = collator();
  return [...profiles].sort((a, b) => c.compare(a.name, b.name));
}

/** Replaces the profile of the same id or adds it; sorted by name. */
export function upsertProfile(profiles: PersonProfile[], profile: PersonProfile): PersonProfile[] {
  const rest = profiles.filter((p) => !sameId(p.id, profile.id));
  return sortProfilesByName([...rest, profile]);
}

/** Photos of one side of a pair: the group's fileCount when it is listed, else its samples. */
export function sidePhotoCount(suggestions: ClusterSuggestion[], clusterId: ClusterId, samples: readonly unknown[]): number {
  const s = suggestions.find((x) => sameId(x.clusterId, clusterId));
  return s ? s.fileCount : samples.length;
}

/** Both groups become one entry, largest groups first. */
export function joinSuggestions(
  suggestions: ClusterSuggestion[],
  pair: MergeSuggestion,
  answer: { clusterId: ClusterId; newFaceCount: number },
): ClusterSuggestion[] {
  const a = suggestions.find((s) => sameId(s.clusterId, pair.clusterA));
  const b = suggestions.find((s) => sameId(s.clusterId, pair.clusterB));
  const joined: ClusterSuggestion = {
    clusterId: answer.clusterId,
    fileCount: (a?.fileCount ?? 0) + (b?.fileCount ?? 0),
    faceCount: answer.newFaceCount,
    sampleFiles: [...(a?.sampleFiles ?? []), ...(b?.sampleFiles ?? [])].slice(0, 4),
  };
  const rest = suggestions.filter(
    (s) => !sameId(s.clusterId, pair.clusterA) && !sameId(s.clusterId, pair.clusterB) && !sameId(s.clusterId, answer.clusterId),
  );
  return [...rest, joined].sort((x, y) => y.fileCount - x.fileCount);
}

export function toMergeResult(raw: unknown): { clusterId: ClusterId; newFaceCount: number } {
  const clusterId = isPlainObject(raw) ? toId(raw.clusterId) : null;
  if (clusterId === null || !isPlainObject(raw)) throw new Error('merge answer holds no cluster id');
  return { clusterId, newFaceCount: count(raw.newFaceCount) };
}

/** One face leaves a group; the group goes when no sample is left. */
export function removeSample(suggestions: ClusterSuggestion[], clusterId: ClusterId, faceId: ClusterId): ClusterSuggestion[] {
  const out: ClusterSuggestion[] = [];
  for (const s of suggestions) {
    if (!sameId(s.clusterId, clusterId)) {
      out.push(s);
      continue;
    }
    const sampleFiles = s.sampleFiles.filter((f) => !sameId(f.faceId, faceId));
    if (sampleFiles.length === 0) continue;
    out.push({ ...s, sampleFiles, fileCount: Math.max(0, s.fileCount - 1) });
  }
  return out;
}

export function addHidden(hidden: HiddenGroup[], suggestion: ClusterSuggestion | undefined, clusterId: ClusterId): HiddenGroup[] {
  if (hidden.some((h) => sameId(h.clusterId, clusterId))) return hidden;
  return [
    ...hidden,
    { clusterId, faceCount: suggestion?.faceCount ?? 0, coverFaceId: suggestion?.sampleFiles[0]?.faceId ?? null },
  ];
}

// ---- Face-confidence preference -------------------------------------------------------

export const FACE_CONFIDENCE_KEY = 'tovrin.people.showFaceConfidence';
export const FACE_CONFIDENCE_EVENT = 'tovrin:people-confidence-changed';

export function readFaceConfidencePreference(): boolean {
  try {
    return localStorage.getItem(FACE_CONFIDENCE_KEY) === 'true';
  } catch {
    console.warn('[People diagnostics] cannot read face-confidence preference');
    return false;
  }
}

export function saveFaceConfidencePreference(on: boolean): void {
  try {
    localStorage.setItem(FACE_CONFIDENCE_KEY, on ? 'true' : 'false');
  } catch {
    console.warn('[People diagnostics] cannot save face-confidence preference');
    return;
  }
  window.dispatchEvent(new CustomEvent(FACE_CONFIDENCE_EVENT));
}
