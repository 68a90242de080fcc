// One file of the library grid over a dark backdrop: the media, its facts,
// the AI caption (translated when the interface is not English) and
// questions about a photo. Caption and questions are held in useCaptionAndAnswers.
import clsx from 'clsx';
import { useRef, type MouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';
import { FileDetailsPanel } from '../fileDetails/FileDetailsPanel';
import { isHeic, mediaKind } from '../../components/media';
import { stepButton } from '../../components/stepButton';
import { normalizeLanguage } from '../../i18n/language';
import { archiveFullReason, archiveStatusLabel, formatSize, formatTakenDate } from '../library/format';
import type { GridItem } from '../library/gridItem';
import { AudioPlayer } from '../library/viewers/AudioPlayer';
import { LibraryPhoto } from '../library/viewers/LibraryPhoto';
import { VideoPlayer } from '../library/viewers/VideoPlayer';
import { LightboxTextPanel } from './LightboxTextPanel';
import { QuestionForm } from './QuestionForm';
import { useCaptionAndAnswers } from './useCaptionAndAnswers';

const stop = (e: MouseEvent) => e.stopPropagation();

export interface LightboxProps {
  files: readonly GridItem[];
  index: number;
  onClose: () => void;
  onPrev: () => void;
  onNext: () => void;
  gemmaEnabled: boolean;
  /** More files follow the loaded ones: Next stays on at the last loaded file. */
  hasMore?: boolean;
  /** The next page could not be loaded when the user stepped past the last loaded file. */
  pastEndFailure?: { error: string; retry: () => void } | null;
}

export function Lightbox({ files, index, onClose, onPrev, onNext, gemmaEnabled, hasMore = false, pastEndFailure = null }: LightboxProps) {
  const { t, i18n } = useTranslation('library');
  const navigate = useNavigate();
  const language = normalizeLanguage(i18n.resolvedLanguage ?? i18n.language ?? 'en');
  const nonEnglish = language !== 'en';
  const file = files[index]!;
  const kind = mediaKind(file);
  const isPicture = file.mimeType.startsWith('image/');
  const canAsk = isPicture && gemmaEnabled;
  const nextButton = useRef<HTMLButtonElement>(null);

  const text = useCaptionAndAnswers(file.id, language, nonEnglish);
  const { caption, captionLoading, answers } = text;

  const goToCaptions = () => {
    onClose();
    navigate(`/settings?tab=indexing&scrollTo=generate-captions&_t=${Date.now()}`);
  };
  const goToModels = () => {
    onClose();
    navigate(`/settings?tab=models&scrollTo=load-model&_t=${Date.now()}`);
  };

  const hasCaptionTab = answers.length > 0 || ((kind === 'video' || kind === 'audio') && (caption !== null || captionLoading));
  const showPanel = caption !== null || captionLoading || answers.length > 0;
  const status = { archiveStatus: file.archiveStatus, archiveStatusReasonCode: file.archiveStatusReasonCode, archiveStatusDetail: file.archiveStatusDetail };
  const fullReason = archiveFullReason(t, status);
  const facts = [formatTakenDate(file.takenAt, language), typeof file.sizeBytes === 'number' ? formatSize(file.sizeBytes) : '', file.mimeType].filter((x) => x !== '');

  return (
    <div role="presentation" className="fixed inset-0 z-50 flex bg-black/90" data-testid="lightbox" onClick={onClose}>
      <div className="absolute right-14 top-0 h-12 w-48">
        <FileDetailsPanel fileId={file.id} kind={kind} />
      </div>
      <button
        type="button"
        aria-label={t('lightbox.close')}
        onClick={(e) => {
          e.stopPropagation();
          onClose();
        }}
        className="absolute right-3 top-3 z-40 flex h-9 w-9 items-center justify-center rounded-full bg-black/60 text-lg text-white hover:bg-black/80"
      >
        ✕
      </button>
      <button
        type="button"
        aria-label={t('lightbox.previous')}
        {...stepButton(index > 0, onPrev)}
        className="absolute left-3 top-1/2 z-40 flex h-12 w-12 -translate-y-1/2 items-center justify-center rounded-full bg-black/60 text-3xl text-white hover:bg-black/80 aria-disabled:opacity-30"
      >
        ‹
      </button>
      <button
        ref={nextButton}
        type="button"
        aria-label={t('lightbox.next')}
        {...stepButton(index < files.length - 1 || hasMore, onNext)}
        className="absolute right-3 top-1/2 z-40 flex h-12 w-12 -translate-y-1/2 items-center justify-center rounded-full bg-black/60 text-3xl text-white hover:bg-black/80 aria-disabled:opacity-30"
      >
        ›
      </button>
      {pastEndFailure && (
        <div role="presentation" onClick={stop} className="absolute bottom-4 left-1/2 z-40 -translate-x-1/2">
          <div
            role="alert"
            className="flex flex-wrap items-center justify-center gap-3 rounded-md bg-black/80 px-4 py-2 text-sm text-white"
            data-testid="lightbox-more-failed"
          >
            <span>{t('grid.loadMoreFailed', { error: pastEndFailure.error })}</span>
            <button
              type="button"
              onClick={() => {
                // The notice goes while the page loads: the focus waits on Next, where the step lands.
                nextButton.current?.focus();
                pastEndFailure.retry();
              }}
              className="rounded-md border border-white/40 px-2 py-0.5 hover:bg-white/10 focus-visible:outline focus-visible:outline-2 focus-visible:outline-white"
            >
              {t('grid.loadMoreRetry')}
            </button>
          </div>
        </div>
      )}

      <div role="presentation" className="mx-auto flex h-full w-full max-w-5xl flex-col items-center gap-3 px-20 py-14" onClick={stop} data-testid="lightbox-content">
        <div className="flex min-h-0 w-full flex-1 items-center justify-center">
          {kind === 'video' ? (
            <VideoPlayer file={{ id: file.id, filename: file.filename, mimeType: file.mimeType, ...(file.sizeBytes !== undefined ? { sizeBytes: file.sizeBytes } : {}) }} />
          ) : kind === 'audio' ? (
            <AudioPlayer file={{ id: file.id, mimeType: file.mimeType }} />
          ) : (
            <LibraryPhoto id={file.id} alt={file.filename} timingSurface="desktop-library" logHeicTiming={isHeic(file)} />
          )}
        </div>

        <p className="flex flex-wrap items-center justify-center gap-x-3 text-sm text-white/80" data-testid="lightbox-facts">
          <span className="font-medium text-white">{file.filename}</span>
          {facts.map((f) => (
            <span key={f}>{f}</span>
          ))}
          <span
            data-testid="lightbox-archive-status"
            className={clsx(file.archiveStatus === 'needs_attention' ? 'text-status-red' : file.archiveStatus === 'syncing' ? 'text-status-yellow' : 'text-status-green')}
          >
            {archiveStatusLabel(t, file.archiveStatus)}
            {fullReason ? ` — ${fullReason}` : ''}
          </span>
        </p>

        {showPanel ? (
          <LightboxTextPanel text={text} nonEnglish={nonEnglish} hasCaptionTab={hasCaptionTab} goToCaptions={goToCaptions} goToModels={goToModels} />
        ) : (
          isPicture &&
          gemmaEnabled && (
            <button type="button" onClick={goToCaptions} className="text-xs text-white/60 underline hover:text-white">
              {t('lightbox.noCaption')}
            </button>
          )
        )}

        {canAsk && <QuestionForm text={text} goToModels={goToModels} />}
      </div>
    </div>
  );
}
