import { useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { useInterfaceLocale } from '../../i18n/locale';
import { mediaKind } from '../../components/media';
import { stepButton } from '../../components/stepButton';
import { AudioPlayer } from '../library/viewers/AudioPlayer';
import { MediaImage } from '../library/viewers/MediaImage';
import { VideoPlayer } from '../library/viewers/VideoPlayer';
import { useViewerKeys } from '../library/viewers/useViewerKeys';
import { formatCoordinates } from './geometry';
import type { MapFile } from './model';

export interface MapFileViewerProps {
  files: readonly MapFile[];
  index: number;
  onIndex: (index: number) => void;
  onClose: () => void;
}

export function MapFileViewer({ files, index, onIndex, onClose }: MapFileViewerProps) {
  const { t } = useTranslation('map');
  const locale = useInterfaceLocale();
  const file = files[index];
  const viewerRef = useRef<HTMLDivElement>(null);
  const { hasPrev, hasNext } = useViewerKeys(viewerRef, index, files.length, onIndex, onClose);
  if (!file) return null;
  const arrow = 'absolute top-1/2 -translate-y-1/2 rounded-full bg-black/50 px-3 py-1 text-2xl text-white hover:bg-black/70 aria-disabled:opacity-30';
  return (
    <div role="presentation" ref={viewerRef} data-testid="map-file-viewer" className="fixed inset-0 z-[70] flex items-center justify-center bg-black/90" onClick={onClose}>
      <div role="presentation" className="flex flex-col items-center" onClick={(e) => e.stopPropagation()}>
        <div className="flex max-h-[80vh] max-w-[80vw] items-center justify-center">
          {mediaKind(file) === 'video' ? (
            <VideoPlayer file={{ id: file.id, filename: file.filename, mimeType: file.mimeType ?? '', sizeBytes: file.sizeBytes }} />
          ) : mediaKind(file) === 'audio' ? (
            <AudioPlayer file={{ id: file.id, mimeType: file.mimeType ?? '' }} />
          ) : (
            <MediaImage fileId={file.id} alt={file.filename} logContext="MapPage" loadingTestId="map-photo-loading" imageStyle={{ maxWidth: '80vw', maxHeight: '80vh' }} />
          )}
        </div>
        <div data-testid="map-file-info" className="mt-2 flex gap-3 text-xs text-white/80">
          <span>{file.filename}</span>
          {file.takenAt !== null && <span>{new Date(file.takenAt * 1000).toLocaleDateString(locale, { day: 'numeric', month: 'short', year: 'numeric' })}</span>}
          {file.lat !== undefined && file.lon !== undefined && <span>{formatCoordinates(file.lat, file.lon)}</span>}
        </div>
      </div>
      <button type="button" aria-label={t('library:lightbox.previous')} {...stepButton(hasPrev, () => onIndex(index - 1))} className={`${arrow} left-4`}>
        ‹
      </button>
      <button type="button" aria-label={t('library:lightbox.next')} {...stepButton(hasNext, () => onIndex(index + 1))} className={`${arrow} right-4`}>
        ›
      </button>
      <button type="button" aria-label={t('close')} className="absolute right-4 top-4 rounded-md px-2 py-1 text-white hover:bg-white/20" onClick={(e) => (e.stopPropagation(), onClose())}>
        ✕
      </button>
    </div>
  );
}
