// Texts shared by the tiles and the lightbox: archive status, match badges, dates and sizes.
import type { TFunction } from 'i18next';

export interface ArchiveFields {
  archiveStatus?: string | null;
  archiveStatusReasonCode?: string | null;
  archiveStatusDetail?: string | null;
}

export interface ArchiveStatus {
  archiveStatus: string;
  archiveStatusReasonCode: string | null;
  archiveStatusDetail: string | null;
}

/** A record without a status has not been verified, so it counts as needing attention. */
export function normalizeArchiveStatus(rec: ArchiveFields): ArchiveStatus {
  if (typeof rec.archiveStatus === 'string' && rec.archiveStatus !== '') {
    return {
      archiveStatus: rec.archiveStatus,
      archiveStatusReasonCode: typeof rec.archiveStatusReasonCode === 'string' ? rec.archiveStatusReasonCode : null,
      archiveStatusDetail: typeof rec.archiveStatusDetail === 'string' ? rec.archiveStatusDetail : null,
    };
  }
  return { archiveStatus: 'needs_attention', archiveStatusReasonCode: 'unverified', archiveStatusDetail: null };
}

export function archiveStatusLabel(t: TFunction, status: string): string {
  if (status === 'on_computer') return t('library:archiveStatus.onComputer');
  if (status === 'syncing') return t('library:archiveStatus.syncing');
  return t('library:archiveStatus.needsAttention');
}

export function archiveReasonText(t: TFunction, code: string | null): string | null {
  switch (code) {
    case 'missing_source':
      return t('library:archiveStatus.reason.missingSource');
    case 'sync_failed':
      return t('library:archiveStatus.reason.syncFailed');
    case 'sync_interrupted':
      return t('library:archiveStatus.reason.syncInterrupted');
    case 'unverified':
      return t('library:archiveStatus.unknownReason');
    default:
      return null;
  }
}

export function archiveFullReason(t: TFunction, status: ArchiveStatus): string | null {
  const reason = archiveReasonText(t, status.archiveStatusReasonCode);
  const detail = status.archiveStatusDetail && status.archiveStatusDetail !== '' ? status.archiveStatusDetail : null;
  if (reason && detail) return `${reason} ${detail}`;
  return reason ?? detail;
}

/** Catalogue text of a match reason; reasons outside the table are shown as they come. */
export function matchReasonLabel(t: TFunction, reason: string): string {
  switch (reason) {
    case 'semantic':
      return t('library:badge.semantic');
    case 'ocr':
      return t('library:badge.ocr');
    case 'audio':
      return t('library:badge.audio');
    case 'filename':
      return t('library:badge.filename');
    case 'face':
      return t('library:badge.face');
    case 'tag':
      return t('library:badge.tag');
    case 'caption':
      return t('library:badge.caption');
    case 'date':
      return t('library:badge.date');
    default:
      return reason;
  }
}

/** People first, then reasons; "face" is redundant beside the names. */
export function tileBadges(personNames: readonly string[], matchReasons: readonly string[]): { kind: 'person' | 'reason'; text: string }[] {
  const reasons = personNames.length > 0 ? matchReasons.filter((r) => r !== 'face') : matchReasons;
  return [...personNames.map((text) => ({ kind: 'person' as const, text })), ...reasons.map((text) => ({ kind: 'reason' as const, text }))];
}

/** `takenAt` in seconds, in the interface language; nothing when absent. */
export function formatTakenDate(takenAt: number | null | undefined, locale: string): string {
  if (typeof takenAt !== 'number' || !Number.isFinite(takenAt)) return '';
  return new Date(takenAt * 1000).toLocaleDateString(locale, { year: 'numeric', month: 'short', day: 'numeric' });
}

export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${Math.round(bytes)} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}
