// Records of the local sync server as the interface reads them. Every record
// that arrives over HTTP or the event stream goes through its `to…` function,
// which fills each missing or mistyped field with its default, so views never
// meet `undefined` where they expect a value.

type Raw = Record<string, unknown>;
type Field<T> = (v: unknown) => T;
type Shape<T> = { [K in keyof T]-?: Field<T[K]> };

export function isPlainObject(v: unknown): v is Raw {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

const text =
  (def = ''): Field<string> =>
  (v) =>
    typeof v === 'string' ? v : def;
const num =
  (def = 0): Field<number> =>
  (v) =>
    typeof v === 'number' && Number.isFinite(v) ? v : def;
const bool =
  (def = false): Field<boolean> =>
  (v) =>
    typeof v === 'boolean' ? v : def;
const orNull =
  <T>(inner: Field<T | undefined>): Field<T | null> =>
  (v) =>
    inner(v) ?? null;
const opt =
  <T>(check: (v: unknown) => v is T): Field<T | undefined> =>
  (v) =>
    check(v) ? v : undefined;
const isString = (v: unknown): v is string => typeof v === 'string';
const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const isBoolean = (v: unknown): v is boolean => typeof v === 'boolean';
const optText = opt(isString);
const optNum = opt(isNumber);
const optBool = opt(isBoolean);
const anyList: Field<unknown[]> = (v) => (Array.isArray(v) ? v : []);
const listOf =
  <T>(item: Field<T>): Field<T[]> =>
  (v) =>
    Array.isArray(v) ? v.map(item) : [];
const objOrNull: Field<Raw | null> = (v) => (isPlainObject(v) ? v : null);
const obj: Field<Raw> = (v) => (isPlainObject(v) ? v : {});
/** Keeps ids as the server sent them (number or text). */
const id: Field<string | number> = (v) => (typeof v === 'number' || typeof v === 'string' ? v : '');

function record<T>(shape: Shape<T>): (raw: unknown) => T {
  return (raw) => {
    const o = isPlainObject(raw) ? raw : {};
    const out = {} as T;
    for (const key of Object.keys(shape) as (keyof T)[]) {
      const own = Object.prototype.hasOwnProperty.call(o, key) ? o[key as string] : undefined;
      out[key] = shape[key](own);
    }
    return out;
  };
}

// ---- ServerStatus -----------------------------------------------------------

export interface OllamaState {
  available: boolean;
  model: string;
}

export interface ServerStatus {
  ok: boolean;
  version: string;
  displayVersion: string | undefined;
  db: string;
  syncthing: string;
  /** An object when the runtime answered; a text such as "offline" otherwise. */
  ollama: OllamaState | string;
  cloud: string;
  ingestion: { queued: number; processing: number };
  totalFiles: number | undefined;
  localIp: string | null;
  hostname: string;
  platform: string;
  discovery: string;
  mdns: string;
  beacon: string;
  firewallWarning: string | null;
  discoveryWarnings: unknown[];
  desktopSyncRole: string;
  libraryIntegrityWarning: Raw | null;
  watcherRegistrationWarnings: unknown[];
  sourceHealthWarnings: unknown[];
  beaconEnabled: boolean | undefined;
}

const toIngestionCounters = record<ServerStatus['ingestion']>({ queued: num(0), processing: num(0) });
const toOllama: Field<OllamaState | string> = (v) => {
  if (typeof v === 'string') return v;
  if (isPlainObject(v)) return { available: v.available === true, model: text('')(v.model) };
  return 'offline';
};

export const toServerStatus = record<ServerStatus>({
  ok: bool(false),
  version: text('-'),
  displayVersion: optText,
  db: text('error'),
  syncthing: text('offline'),
  ollama: toOllama,
  cloud: text('not_configured'),
  ingestion: toIngestionCounters,
  totalFiles: optNum,
  localIp: orNull(optText),
  hostname: text(''),
  platform: text(''),
  discovery: text(''),
  mdns: text(''),
  beacon: text(''),
  firewallWarning: orNull(optText),
  discoveryWarnings: anyList,
  desktopSyncRole: text('primary'),
  libraryIntegrityWarning: objOrNull,
  watcherRegistrationWarnings: anyList,
  sourceHealthWarnings: anyList,
  beaconEnabled: optBool,
});

export const DEFAULT_SERVER_STATUS: ServerStatus = toServerStatus({});

export function ollamaAvailable(s: ServerStatus): boolean {
  return typeof s.ollama === 'object' && s.ollama.available;
}

export function serverVersionText(s: ServerStatus): string {
  return s.displayVersion ?? `v${s.version}`;
}

// ---- Devices and pairing ------------------------------------------------------

export interface Device {
  id: string;
  deviceName: string;
  deviceAlias: string | null;
  displayName: string;
  deviceIdentifier: string | undefined;
  online: boolean;
  lastSeen: string | null;
  totalUploads: number;
  alwaysAllow: boolean;
  forgottenAt: string | null;
  /** When the phone was approved; only the devices page reads it. */
  approvedAt: string | null;
}

const toDeviceFields = record<Device>({
  id: (v) => (typeof v === 'number' ? String(v) : text('')(v)),
  deviceName: text(''),
  deviceAlias: orNull(optText),
  displayName: text(''),
  deviceIdentifier: optText,
  online: bool(false),
  lastSeen: orNull(optText),
  totalUploads: num(0),
  alwaysAllow: bool(false),
  forgottenAt: orNull(optText),
  approvedAt: orNull(optText),
});

export function toDevice(raw: unknown): Device {
  const d = toDeviceFields(raw);
  const deviceName = stripBidiControls(d.deviceName);
  const deviceAlias = d.deviceAlias === null ? null : stripBidiControls(d.deviceAlias);
  return { ...d, deviceName, deviceAlias, displayName: stripBidiControls(d.displayName) || deviceAlias || deviceName };
}

// Names come from phones on the network: never trust their length.
export const MAX_DEVICE_NAME_LENGTH = 64;

// Direction controls in a name from the network could reorder the sentence around it.
const BIDI_CONTROLS = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/g;

export function stripBidiControls(text: string): string {
  return text.replace(BIDI_CONTROLS, '');
}

export function capDeviceName(name: string): string {
  const chars = Array.from(stripBidiControls(name).replace(/[\u0000-\u001F\u007F]/g, ' ').trim());
  return chars.length > MAX_DEVICE_NAME_LENGTH ? `${chars.slice(0, MAX_DEVICE_NAME_LENGTH - 1).join('')}…` : chars.join('');
}

export interface PairRequest {
  id: string;
  deviceName: string;
}

export const toPairRequest = record<PairRequest>({
  id: (v) => (typeof v === 'number' ? String(v) : text('')(v)),
  deviceName: (v) => capDeviceName(text('')(v)),
});

// ---- Transfers ------------------------------------------------------------------

export interface SyncProgress {
  deviceId: string | undefined;
  deviceName: string;
  batchId: string | undefined;
  filesReceived: number;
  filesTotal: number;
  bytesReceived: number;
  bytesTotal: number | null;
  currentFileOrdinal: number | undefined;
}

export const toSyncProgress = record<SyncProgress>({
  deviceId: optText,
  deviceName: (v) => stripBidiControls(text('')(v)),
  batchId: optText,
  filesReceived: num(0),
  filesTotal: num(0),
  bytesReceived: num(0),
  bytesTotal: orNull(optNum),
  currentFileOrdinal: optNum,
});

// ---- Library ----------------------------------------------------------------------

export interface MediaFile {
  id: number;
  filename: string;
  mimeType: string | null;
  sizeBytes: number | undefined;
  takenAt: number | null;
  ingestedAt: number | null;
  isAnimated: boolean | undefined;
  thumbnailPath: string | null;
  thumbnailMtime: number | null;
  archiveStatus: string | undefined;
  archiveStatusReasonCode: string | undefined;
  archiveStatusDetail: string | undefined;
  isScreenshotLike: boolean | undefined;
  lat: number | undefined;
  lon: number | undefined;
  confidence: number | undefined;
  /** The phone the file came from, where the list names it. */
  deviceId: string | undefined;
}

/** A file's phone id: the file lists may name it `deviceId` or, as the file details do, `sourceDeviceId`. */
function filePhoneId(raw: unknown): string | undefined {
  if (!isPlainObject(raw)) return undefined;
  const v = [raw.deviceId, raw.sourceDeviceId].find((x) => typeof x === 'string' && x !== '');
  return typeof v === 'string' ? v : undefined;
}

const mediaFileFields = record<MediaFile>({
  id: num(0),
  filename: text(''),
  mimeType: orNull(optText),
  sizeBytes: optNum,
  takenAt: orNull(optNum),
  ingestedAt: orNull(optNum),
  isAnimated: optBool,
  thumbnailPath: orNull(optText),
  thumbnailMtime: orNull(optNum),
  archiveStatus: optText,
  archiveStatusReasonCode: optText,
  archiveStatusDetail: optText,
  isScreenshotLike: optBool,
  lat: optNum,
  lon: optNum,
  confidence: optNum,
  deviceId: optText,
});

export const toMediaFile = (raw: unknown): MediaFile => ({ ...mediaFileFields(raw), deviceId: filePhoneId(raw) });

export interface SearchResult {
  fileId: number;
  filename: string;
  mimeType: string | null;
  takenAt: number | null;
  ingestedAt: number | null;
  isAnimated: boolean | undefined;
  thumbnailPath: string | null;
  thumbnailMtime: number | null;
  matchReasons: unknown[];
  personNames: string[];
  archiveStatus: string | undefined;
  archiveStatusReasonCode: string | undefined;
  archiveStatusDetail: string | undefined;
  /** The phone the file came from, where the result names it. */
  deviceId: string | undefined;
}

const searchResultFields = record<SearchResult>({
  fileId: num(0),
  filename: text(''),
  mimeType: orNull(optText),
  takenAt: orNull(optNum),
  ingestedAt: orNull(optNum),
  isAnimated: optBool,
  thumbnailPath: orNull(optText),
  thumbnailMtime: orNull(optNum),
  matchReasons: anyList,
  personNames: (v) => (Array.isArray(v) ? v.filter(isString) : []),
  archiveStatus: optText,
  archiveStatusReasonCode: optText,
  archiveStatusDetail: optText,
  deviceId: optText,
});

export const toSearchResult = (raw: unknown): SearchResult => ({ ...searchResultFields(raw), deviceId: filePhoneId(raw) });

// ---- Background work ------------------------------------------------------------------

export interface IngestionStatus {
  queued: number;
  thumbnailing: number;
  thumbnailed: number;
  processing: number;
  done: number;
  errors: number;
  enriched: number;
  stale_count: number;
  indexing_paused: boolean;
  thumbnail_paused: boolean;
}

export const toIngestionStatus = record<IngestionStatus>({
  queued: num(0),
  thumbnailing: num(0),
  thumbnailed: num(0),
  processing: num(0),
  done: num(0),
  errors: num(0),
  enriched: num(0),
  stale_count: num(0),
  indexing_paused: bool(false),
  thumbnail_paused: bool(false),
});

export interface CaptioningStatus {
  running: boolean;
  paused: boolean;
  done: number;
  total: number;
  captioned: number;
}

export const toCaptioningStatus = record<CaptioningStatus>({
  running: bool(false),
  paused: bool(false),
  done: num(0),
  total: num(0),
  captioned: num(0),
});

// ---- Sync history and computer sync ------------------------------------------------------

export interface DesktopSyncStatus {
  state: string;
  errorMessage: string;
  mitigation: string;
  deviceId: string;
  desktopSyncRole: string;
  pairingConflictUnresolved: boolean;
  devices: unknown[];
  // Absent stays absent: a missing folder must not turn into an empty folder card.
  folder: Raw | null;
  computerSyncPausedAfterReset: boolean;
  errorCode: string;
  networkMode: string;
  networkPolicyVerified: boolean;
}

export const toDesktopSyncStatus = record<DesktopSyncStatus>({
  state: text(''),
  errorMessage: text(''),
  mitigation: text(''),
  deviceId: text(''),
  desktopSyncRole: text('primary'),
  pairingConflictUnresolved: bool(false),
  devices: anyList,
  folder: objOrNull,
  computerSyncPausedAfterReset: bool(false),
  errorCode: text(''),
  networkMode: text(''),
  networkPolicyVerified: bool(false),
});

// ---- AI models ------------------------------------------------------------------------------

export interface AdvancedModelState {
  settings: Raw;
  models: { id: string; downloaded: boolean }[];
  loaded: boolean;
  loading: boolean;
  platform: string;
  ollamaAvailable: boolean;
  ollamaModelPulled: boolean;
  ollamaVersionOk: boolean;
  ollamaVersion: string;
  ollamaVersionRequired: string;
  capabilities: Raw;
  gemmaDownloading: boolean;
  gemmaDownloadError: string | null;
}

export const toAdvancedModelState = record<AdvancedModelState>({
  settings: obj,
  models: listOf(record({ id: text(''), downloaded: bool(false) })),
  loaded: bool(false),
  loading: bool(false),
  platform: text(''),
  ollamaAvailable: bool(false),
  ollamaModelPulled: bool(false),
  ollamaVersionOk: bool(false),
  ollamaVersion: text(''),
  ollamaVersionRequired: text(''),
  capabilities: obj,
  gemmaDownloading: bool(false),
  gemmaDownloadError: orNull(optText),
});

// ---- People and places -------------------------------------------------------------------------

export interface PersonProfile {
  id: string | number;
  name: string;
  thumbnailId: string | number | null;
  assignedCount: number;
}

export const toPersonProfile = record<PersonProfile>({
  id,
  name: text(''),
  thumbnailId: (v) => (typeof v === 'number' || typeof v === 'string' ? v : null),
  assignedCount: num(0),
});

export interface Face {
  id: string | number;
  bbox: { x: number; y: number; w: number; h: number };
  embedding: number[];
  cropBase64: string;
  matchesCluster: boolean;
}

export const toFace = record<Face>({
  id,
  bbox: record({ x: num(0), y: num(0), w: num(0), h: num(0) }),
  embedding: (v) => (Array.isArray(v) ? v.filter(isNumber) : []),
  cropBase64: text(''),
  matchesCluster: bool(false),
});

export interface Place {
  id: string | number;
  displayName: string;
  displayTitle: string | undefined;
  localName: string | null;
  fileCount: number;
  earliestTakenAt: number | null;
  latestTakenAt: number | null;
  city: string | null;
  region: string | null;
  localRegion: string | null;
  countryCode: string | null;
  coverFileId: number | null;
}

export const toPlace = record<Place>({
  id,
  displayName: text(''),
  displayTitle: optText,
  localName: orNull(optText),
  fileCount: num(0),
  earliestTakenAt: orNull(optNum),
  latestTakenAt: orNull(optNum),
  city: orNull(optText),
  region: orNull(optText),
  localRegion: orNull(optText),
  countryCode: orNull(optText),
  coverFileId: orNull(optNum),
});

// ---- Built by the interface ---------------------------------------------------------------------

/** One entry of the chat; the chat page fills the rest. */
export interface ChatMessage {
  id: number;
  [field: string]: unknown;
}
