import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { requestJson } from '../../api/request';
import { useLatest } from '../../api/useRequest';
import { useInterfaceLocale } from '../../i18n/locale';
import type { MediaFile } from '../../api/records';
import { mediaKind, type MediaKind } from '../../components/media';
import { stepButton } from '../../components/stepButton';
import { detailsTexts, showsShotDetails } from '../fileDetails/FileDetailsPanel';
import { AudioPlayer } from '../library/viewers/AudioPlayer';
import { MediaImage } from '../library/viewers/MediaImage';
import { VideoPlayer } from '../library/viewers/VideoPlayer';
import { useViewerKeys } from '../library/viewers/useViewerKeys';
import { formatFileSize, formatMetadataDate, formatMetadataValue, toFileDetails, type FileDetails } from './profile';
import { joinList, withDetail } from '../../i18n/punctuation';

export function MetadataRow({ label, value }: { label: string; value: unknown }) {
  return (
    <div className="grid grid-cols-[8rem_1fr] gap-2 py-0.5 text-xs">
      <dt className="text-text-tertiary">{label}</dt>
      <dd className="break-all text-text-primary">{formatMetadataValue(value)}</dd>
    </div>
  );
}

const has = (v: unknown) => v !== null && v !== undefined && v !== '';

function DetailsColumn({ kind, details, loading, error }: { kind: MediaKind; details: FileDetails | null; loading: boolean; error: string | null }) {
  const texts = detailsTexts(kind);
  const { t } = useTranslation('people');
  const locale = useInterfaceLocale();
  const body = () => {
    if (loading) return <p role="status">{t(texts.loading)}</p>;
    if (error !== null) return <p role="alert" className="text-status-red">{t(texts.error, { error })}</p>;
    if (!details) return null;
    const f = details.file;
    const source = f.sortDateSource === 'capture' ? t('profile.metadata.sortSource.capture') : f.sortDateSource === 'import' ? t('profile.metadata.sortSource.import') : null;
    const camera = [f.cameraMake, f.cameraModel].filter(has).map(String).join(' ');
    const shot = showsShotDetails(kind);
    return (
      <>
        <dl>
          <MetadataRow label={t('profile.metadata.filename')} value={f.filename} />
          <MetadataRow label={t('profile.metadata.path')} value={f.path} />
          <MetadataRow label={t('profile.metadata.fileSize')} value={formatFileSize(f.sizeBytes)} />
          <MetadataRow label={t('profile.metadata.type')} value={f.mimeType} />
          {shot && (
            <MetadataRow label={t('profile.metadata.dimensions')} value={has(f.width) && has(f.height) ? `${formatMetadataValue(f.width)} × ${formatMetadataValue(f.height)}` : null} />
          )}
          <MetadataRow label={t('profile.metadata.sortDate')} value={source ? withDetail(formatMetadataDate(f.sortDate, locale), source) : formatMetadataDate(f.sortDate, locale)} />
          {shot && <MetadataRow label={t('profile.metadata.captureDate')} value={formatMetadataDate(f.takenAt, locale)} />}
          <MetadataRow label={t('profile.metadata.fileCreated')} value={formatMetadataDate(f.createdAtFs, locale)} />
          <MetadataRow label={t('profile.metadata.fileModified')} value={formatMetadataDate(f.modifiedAtFs, locale)} />
          <MetadataRow label={t('profile.metadata.imported')} value={formatMetadataDate(f.ingestedAt, locale)} />
          <MetadataRow label={t('profile.metadata.missingAt')} value={formatMetadataDate(f.missingAt, locale)} />
          {shot && <MetadataRow label={t('profile.metadata.camera')} value={camera} />}
          <MetadataRow label={t('profile.metadata.location')} value={has(f.latitude) && has(f.longitude) ? joinList(formatMetadataValue(f.latitude), formatMetadataValue(f.longitude)) : null} />
          <MetadataRow label={t('profile.metadata.sourceDevice')} value={f.sourceDeviceId} />
        </dl>
        {details.syncAttributions.length > 0 && (
          <>
            <h4 className="mt-3 font-medium">{t('profile.metadata.syncTimes')}</h4>
            <dl>
              {details.syncAttributions.map((a, i) => (
                <MetadataRow key={i} label={formatMetadataValue(a.deviceId)} value={formatMetadataDate(a.attributedAt, locale)} />
              ))}
            </dl>
          </>
        )}
        {details.sourceAssets.length > 0 && (
          <>
            <h4 className="mt-3 font-medium">{t('profile.metadata.sourceAssets')}</h4>
            {details.sourceAssets.map((rec, i) => (
              <dl key={i} className="mb-2 rounded border border-border-subtle p-2">
                {Object.entries(rec).map(([k, v]) => (
                  <MetadataRow key={k} label={k} value={k === 'modifiedAtMs' && typeof v === 'number' ? formatMetadataDate(v, locale, true) : v} />
                ))}
              </dl>
            ))}
          </>
        )}
        <h4 className="mt-3 font-medium">{t('profile.metadata.embedded')}</h4>
        {details.metadataReadStatus === 'unavailable' && <p>{t('profile.metadata.unavailable')}</p>}
        {details.metadataReadStatus === 'failed' && <p role="alert" className="text-status-red">{t('profile.metadata.readFailed', { error: details.metadataError })}</p>}
        <dl>
          {Object.entries(details.embeddedMetadata).map(([k, v]) => (
            <MetadataRow key={k} label={k} value={v} />
          ))}
        </dl>
        {Object.keys(details.embeddedMetadata).length === 0 && details.metadataReadStatus === 'available' && <p>{t('profile.metadata.noEmbedded')}</p>}
      </>
    );
  };
  return (
    <aside data-testid="profile-photo-details" className="h-[80vh] w-80 shrink-0 overflow-y-auto rounded-lg bg-surface p-3 text-xs text-text-secondary">
      <h3 className="mb-2 text-sm font-semibold text-text-primary">{t(texts.title)}</h3>
      {body()}
    </aside>
  );
}

export interface ProfileViewerProps {
  files: readonly MediaFile[];
  index: number;
  onIndex: (index: number) => void;
  onClose: () => void;
}

/** One loaded photo of the person full screen, with arrows between the loaded ones and a details column. */
export function ProfileViewer({ files, index, onIndex, onClose }: ProfileViewerProps) {
  const { t } = useTranslation('people');
  const file = files[index];
  const [showDetails, setShowDetails] = useState(false);
  const [details, setDetails] = useState<FileDetails | null>(null);
  const [detailsLoading, setDetailsLoading] = useState(false);
  const [detailsError, setDetailsError] = useState<string | null>(null);
  // The details of the photo shown; another photo drops a read still out.
  const detailsRead = useLatest('[PeoplePage] photo metadata load failed:');

  useEffect(() => {
    detailsRead.cancel();
    setShowDetails(false);
    setDetails(null);
    setDetailsError(null);
    setDetailsLoading(false);
  }, [file?.id, detailsRead]);

  // The keys it uses stay away from the profile page below.
  const viewerRef = useRef<HTMLDivElement>(null);
  const { hasPrev, hasNext } = useViewerKeys(viewerRef, index, files.length, onIndex, onClose);

  if (!file) return null;

  const toggleDetails = () => {
    const next = !showDetails;
    setShowDetails(next);
    if (!next || details !== null || detailsLoading) return;
    setDetailsLoading(true);
    setDetailsError(null);
    // The short text of a failure, never the raw answer.
    void detailsRead.run(async (signal) => toFileDetails(await requestJson(`/api/files/${file.id}/metadata`, { signal })), {
      ok: setDetails,
      fail: setDetailsError,
    }).then((applied) => applied && setDetailsLoading(false));
  };

  const widthShare = showDetails ? '58vw' : '80vw';
  const arrow = 'absolute top-1/2 -translate-y-1/2 rounded-full bg-black/50 px-3 py-1 text-2xl text-white hover:bg-black/70 aria-disabled:opacity-30';
  return (
    <div role="presentation" ref={viewerRef} data-testid="profile-viewer" className="fixed inset-0 z-[70] flex items-center justify-center bg-black/90" onClick={onClose}>
      <div role="presentation" className="flex items-center gap-4" onClick={(e) => e.stopPropagation()}>
        <div className="relative flex flex-col items-center" style={{ maxWidth: widthShare }}>
          <div className="flex items-center justify-center" style={{ maxWidth: widthShare, maxHeight: '80vh' }}>
            {mediaKind(file) === 'video' ? (
              <VideoPlayer file={{ id: file.id, filename: file.filename, mimeType: file.mimeType ?? '', sizeBytes: file.sizeBytes }} testId="profile-video-player" />
            ) : mediaKind(file) === 'audio' ? (
              <AudioPlayer file={{ id: file.id, mimeType: file.mimeType ?? '' }} />
            ) : (
              <MediaImage
                fileId={file.id}
                alt={file.filename}
                logContext="PeoplePage"
                loadingTestId="profile-photo-loading"
                imageTestId="profile-viewer-image"
                placeholderStyle={{ width: `min(${widthShare}, 28rem)` }}
                imageStyle={{ maxWidth: widthShare, maxHeight: '80vh' }}
              />
            )}
          </div>
          <div data-testid="profile-photo-info-bar" className="mt-2 flex gap-3 text-xs text-white/80">
            <span>{file.filename}</span>
            {typeof file.sizeBytes === 'number' && <span>{formatFileSize(file.sizeBytes)}</span>}
            {file.mimeType && <span>{file.mimeType}</span>}
          </div>
        </div>
        {showDetails && <DetailsColumn kind={mediaKind(file)} details={details} loading={detailsLoading} error={detailsError} />}
      </div>
      <button type="button" data-testid="profile-viewer-previous" aria-label={t('common:action.previous')} className={`${arrow} left-4`} {...stepButton(hasPrev, () => onIndex(index - 1))}>
        ‹
      </button>
      <button type="button" data-testid="profile-viewer-next" aria-label={t('common:action.next')} className={`${arrow} right-4`} {...stepButton(hasNext, () => onIndex(index + 1))}>
        ›
      </button>
      <div role="presentation" className="absolute right-4 top-4 flex items-center gap-3 text-sm text-white" onClick={(e) => e.stopPropagation()}>
        <span data-testid="profile-viewer-position">
          {index + 1} / {files.length}
        </span>
        <button type="button" aria-expanded={showDetails} onClick={toggleDetails} className="rounded-md bg-white/10 px-2 py-1 hover:bg-white/20">
          {showDetails ? t('profile.hideDetails') : t('profile.showDetails')}
        </button>
        <button type="button" aria-label={t('photoView.close')} onClick={onClose} className="rounded-md px-2 py-1 hover:bg-white/20">
          ✕
        </button>
      </div>
    </div>
  );
}
