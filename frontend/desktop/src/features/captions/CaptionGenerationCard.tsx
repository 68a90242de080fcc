// Follows the server's AI caption job live: progress, the photo being captioned,
// the last caption written, and pause and resume.
import clsx from 'clsx';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { requestJson, requestOk } from '../../api/request';
import { useLatest } from '../../api/useRequest';
import { useServerEventHandler } from '../../api/events';
import { toCaptioningStatus, type CaptioningStatus } from '../../api/records';
import { HoverTip } from '../../components/HoverTip';
import { usePolling } from '../../components/usePolling';
import { useThumbnailBlob } from '../../components/useThumbnailBlob';
import {
  CAPTION_POLL_MS,
  captionPercent,
  isCardShown,
  onComplete,
  onProgress,
  toCaptionedPhoto,
  toWorkingPhoto,
  type CaptionedPhoto,
  type WorkingPhoto,
} from './captionJob';

const STATUS_PATH = '/api/advanced-model/captioning';

function Thumb({ fileId, className }: { fileId: number; className: string }) {
  const src = useThumbnailBlob(fileId, true, true);
  if (!src) return null;
  return <img src={src} alt="" className={clsx('shrink-0 rounded object-cover', className)} draggable={false} />;
}

function Dot({ paused = false }: { paused?: boolean }) {
  return <span className={clsx('inline-block h-2 w-2 shrink-0 animate-pulse rounded-full', paused ? 'bg-status-yellow' : 'bg-accent')} aria-hidden="true" />;
}

export function CaptionGenerationCard() {
  const { t } = useTranslation('settings');
  const [job, setJobState] = useState<CaptioningStatus | null>(null);
  // Events can come in a burst before a render; each one builds on the one before.
  const jobRef = useRef<CaptioningStatus | null>(null);
  const setJob = useCallback((next: CaptioningStatus | null) => {
    jobRef.current = next;
    setJobState(next);
  }, []);
  const [working, setWorking] = useState<WorkingPhoto | null>(null);
  const [last, setLast] = useState<CaptionedPhoto | null>(null);
  // Only the newest read counts; a reset makes reads that were already under way stale. A failed read keeps what the card knows.
  const statusRead = useLatest('[CaptionGenerationCard] status read failed:');

  const read = useCallback(
    async (signal?: AbortSignal) => {
      await statusRead.run(async (own) => toCaptioningStatus(await requestJson(STATUS_PATH, { signal: signal ?? own })), { ok: setJob });
    },
    [statusRead, setJob],
  );

  useEffect(() => {
    void read();
  }, [read]);

  const running = job?.running === true;
  usePolling((signal) => read(signal), running ? CAPTION_POLL_MS : null, { immediate: false });

  useServerEventHandler('caption:progress', (raw) => setJob(onProgress(jobRef.current, raw)));
  useServerEventHandler('caption:complete', (raw) => {
    if (jobRef.current === null) return;
    setJob(onComplete(jobRef.current, raw));
    setWorking(null);
  });
  useServerEventHandler('caption:working', (raw) => {
    const photo = toWorkingPhoto(raw);
    if (photo) setWorking(photo);
  });
  useServerEventHandler('caption:captioned', (raw) => {
    const photo = toCaptionedPhoto(raw);
    if (!photo) return;
    setLast(photo);
    setWorking(null);
  });
  useServerEventHandler('caption:reset', () => {
    statusRead.cancel();
    setJob(null);
    setWorking(null);
    setLast(null);
  });

  const post = async (path: string) => {
    try {
      await requestOk(path, { method: 'POST' });
    } catch {
      // the read below shows where the job stands
    }
    await read();
  };

  if (!isCardShown(job)) return null;
  const percent = captionPercent(job.done, job.total);
  const counts = { done: job.done, total: job.total };
  let line: string;
  if (job.paused) line = t('captioning.progress.paused', counts);
  else if (working) line = t('captioning.progress.generating', { fileName: working.fileName });
  else line = t('captioning.progress.status', counts);

  return (
    <section className="rounded-lg border border-border bg-surface p-4" data-testid="caption-generation-card">
      <div className="flex items-center gap-2">
        <h3 className="text-base font-semibold text-text-primary">{t('captioning.title')}</h3>
        <div className="ml-auto flex items-center gap-2">
          {job.running && (
            <HoverTip text={job.paused ? t('captioning.pausedTooltip') : t('captioning.pauseTooltip')}>
              <button
                type="button"
                data-testid="caption-pause"
                onClick={() => void post('/api/advanced-model/captioning/pause')}
                className="rounded-md border border-border px-2.5 py-1 text-sm text-text-secondary hover:bg-surface-raised"
              >
                {job.paused ? t('captioning.paused') : t('captioning.pause')}
              </button>
            </HoverTip>
          )}
          {job.running && job.paused && (
            <HoverTip text={t('captioning.resumeTooltip')}>
              <button
                type="button"
                data-testid="caption-resume"
                onClick={() => void post('/api/advanced-model/captioning/resume')}
                className="rounded-md bg-accent px-2.5 py-1 text-sm text-white hover:bg-accent-hover"
              >
                {t('captioning.resume')}
              </button>
            </HoverTip>
          )}
          {!job.running && job.done > 0 && (
            <span className="text-sm font-medium text-status-green" data-testid="caption-complete">
              {t('captioning.complete')}
            </span>
          )}
        </div>
      </div>

      {job.running && (
        <div className="mt-3 space-y-2">
          <div className="flex items-center gap-2 text-sm text-text-secondary">
            {!job.paused && working && <Thumb fileId={working.fileId} className="h-6 w-6" />}
            <Dot paused={job.paused} />
            <span data-testid="caption-progress-text">{line}</span>
          </div>
          <div className="flex items-center gap-2">
            <div className="h-2 flex-1 overflow-hidden rounded-full bg-surface-raised" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent}>
              <div className="h-full rounded-full bg-accent transition-[width]" style={{ width: `${percent}%` }} data-testid="caption-progress-bar" />
            </div>
            <span className="w-10 text-right text-xs tabular-nums text-text-tertiary" data-testid="caption-percent">
              {percent}%
            </span>
          </div>
          {working && (
            <div className="flex items-center gap-3 rounded-md border border-border-subtle p-2" data-testid="caption-working">
              <Thumb fileId={working.fileId} className="h-12 w-12" />
              <div className="min-w-0">
                <p className="truncate text-sm text-text-primary">{working.fileName}</p>
                <p className="flex items-center gap-1.5 text-xs text-text-secondary">
                  <Dot /> {t('captioning.working')}
                </p>
              </div>
            </div>
          )}
          {last && (
            <div className="flex items-center gap-3 rounded-md border border-border-subtle p-2 opacity-70" data-testid="caption-last">
              <Thumb fileId={last.fileId} className="h-12 w-12" />
              <div className="min-w-0">
                <p className="truncate text-sm text-text-primary">{last.fileName}</p>
                <p className="line-clamp-3 text-xs text-text-secondary">{last.caption}</p>
                <p className="text-xs text-status-green">{t('captioning.saved')}</p>
              </div>
            </div>
          )}
        </div>
      )}

      {!job.running && job.done > 0 && (
        <p className="mt-2 text-sm text-text-secondary" data-testid="caption-complete-message">
          {t('captioning.complete.message', { done: job.done, captioned: job.captioned })}
        </p>
      )}
    </section>
  );
}
