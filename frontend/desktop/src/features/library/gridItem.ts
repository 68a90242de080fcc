import type { MediaFile, SearchResult } from '../../api/records';
import { normalizeArchiveStatus, type ArchiveStatus } from './format';

/** One tile of the grid, from the browse list or from search results. */
export interface GridItem extends ArchiveStatus {
  id: number;
  filename: string;
  takenAt: number | null;
  ingestedAt: number | null;
  mimeType: string;
  isAnimated: boolean;
  sizeBytes: number | undefined;
  matchReasons: string[];
  personNames: string[];
  hasThumbnail: boolean;
  thumbnailMtime: number | null;
  /** The phone the file came from, where its record names it; an export's `{device}` uses it. */
  deviceId?: string | undefined;
}

export function gridItemFromFile(f: MediaFile): GridItem {
  return {
    id: f.id,
    filename: f.filename,
    takenAt: f.takenAt,
    ingestedAt: f.ingestedAt,
    mimeType: f.mimeType ?? '',
    isAnimated: f.isAnimated === true,
    sizeBytes: f.sizeBytes,
    matchReasons: [],
    personNames: [],
    hasThumbnail: f.thumbnailPath !== null,
    thumbnailMtime: f.thumbnailMtime ?? null,
    deviceId: f.deviceId,
    ...normalizeArchiveStatus(f),
  };
}

export function gridItemFromResult(r: SearchResult): GridItem {
  return {
    id: r.fileId,
    filename: r.filename,
    takenAt: r.takenAt,
    ingestedAt: r.ingestedAt,
    mimeType: r.mimeType ?? '',
    isAnimated: r.isAnimated === true,
    sizeBytes: undefined,
    matchReasons: r.matchReasons.map((x) => (typeof x === 'string' ? x : String(x))),
    personNames: r.personNames,
    hasThumbnail: r.thumbnailPath !== null,
    thumbnailMtime: r.thumbnailMtime ?? null,
    deviceId: r.deviceId,
    ...normalizeArchiveStatus(r),
  };
}
