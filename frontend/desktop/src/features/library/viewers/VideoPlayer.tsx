import clsx from 'clsx';
import { Clapperboard } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { errorText, requestBody } from '../../../api/request';
import { useLatest } from '../../../api/useRequest';
import { TimeLimitError } from '../../../api/timeLimit';
import { tryNativeMediaPreview } from '../../../components/nativePreview';
import { openInSystemPlayer } from '../../../components/systemPlayer';
import { currentPreviewLimit, loadPreviewLimit, readBlobWithinLimit, TooLargeError } from '../../recent/previewLimit';
import { formatSize } from '../format';
import { playbackText } from './playbackError';

export const VIDEO_FETCH_TIMEOUT_MS = 30_000;

export interface VideoFile {
  id: number;
  filename: string;
  mimeType: string;
  sizeBytes?: number;
}

export interface VideoPlayerProps {
  file: VideoFile;
  testId?: string;
  className?: string;
}

const DEFAULT_CLASS = 'max-h-full max-w-full rounded-lg shadow-2xl';

type Load =
  | { kind: 'loading' }
  | { kind: 'ready'; url: string }
  | { kind: 'error'; message: string }
  | { kind: 'openedNative' }
  // `under`: the limit the verdict was reached under, for a size learnt only while loading.
  | { kind: 'tooLarge'; size: number | null; under?: number };

/** The limit shared by every player: the floor until the server's answer arrives. */
function usePreviewLimit(): number {
  const [limit, setLimit] = useState(currentPreviewLimit);
  const latest = useLatest('[VIDEO] preview limit read failed:');
  useEffect(() => {
    void latest.run(() => loadPreviewLimit(), { ok: setLimit });
  }, [latest]);
  return limit;
}

/** A video loaded into memory under the preview limit, with the system player as the way out. */
export function VideoPlayer({ file, testId, className = DEFAULT_CLASS }: VideoPlayerProps) {
  const { t } = useTranslation('library');
  const limit = usePreviewLimit();
  const tooLarge = typeof file.sizeBytes === 'number' && file.sizeBytes > limit;
  const [load, setLoad] = useState<Load>({ kind: 'loading' });
  const [openError, setOpenError] = useState<string | null>(null);
  const limitRef = useRef(limit);
  limitRef.current = limit;
  // A raised limit gives a video refused while loading another try.
  const [attempt, setAttempt] = useState(0);
  useEffect(() => {
    if (load.kind !== 'tooLarge' || load.under === undefined || limit <= load.under) return;
    if (load.size === null || load.size <= limit) setAttempt((n) => n + 1);
  }, [load, limit]);
  // The source that was started once it could play: later canplay events (after a
  // seek or a pause by the user) leave the player alone.
  const startedUrl = useRef<string | null>(null);

  // A newer file, limit verdict or try retires the load on its way; unmount drops it too.
  const latest = useLatest('[VIDEO] load failed:');
  useEffect(() => {
    setOpenError(null);
    if (tooLarge) {
      latest.cancel();
      setLoad({ kind: 'tooLarge', size: file.sizeBytes ?? null });
      return;
    }
    setLoad({ kind: 'loading' });
    let url: string | null = null;

    void latest.run(
      async (signal): Promise<Blob | Load> => {
        try {
          // A size the record did not know is still held to the limit while reading; the
          // time limit covers the whole read, so a stalled load is given up.
          return await requestBody(
            `/api/media/${encodeURIComponent(String(file.id))}`,
            // Refused: the rest of the body is not downloaded.
            (res) => readBlobWithinLimit(res, () => limitRef.current, () => void res.body?.cancel().catch(() => {})),
            { signal, timeLimitMs: VIDEO_FETCH_TIMEOUT_MS },
          );
        } catch (e) {
          if (signal.aborted) throw e;
          if (e instanceof TooLargeError) return { kind: 'tooLarge', size: e.size, under: e.limit };
          console.warn(`[VIDEO] Fetch failed for file ${file.id}: `, e);
          // The server's own reason when it gave one.
          const message = e instanceof TimeLimitError ? t('lightbox.videoTimeout') : t('lightbox.videoLoadFailed', { error: errorText(e) });
          const native = await tryNativeMediaPreview(file);
          return native.shown ? { kind: 'openedNative' } : { kind: 'error', message };
        }
      },
      {
        ok: (value) => {
          if (!(value instanceof Blob)) return setLoad(value);
          url = URL.createObjectURL(value);
          setLoad({ kind: 'ready', url });
        },
      },
    );

    return () => {
      if (url) URL.revokeObjectURL(url);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the file's name and type, and the language, do not change what is fetched
  }, [file.id, tooLarge, attempt, latest]);

  const openSystemPlayer = async () => {
    setOpenError(null);
    try {
      await openInSystemPlayer(file);
    } catch (e) {
      console.warn(`[VIDEO] Could not open system player for file ${file.id}: `, e);
      setOpenError(e instanceof Error ? e.message : String(e));
    }
  };

  const onPlaybackError = async (el: HTMLVideoElement) => {
    const code = el.error?.code ?? 0;
    const message = el.error?.message || '';
    console.warn(`[VIDEO] Playback error for file ${file.id}: code=${code} message=${message}`);
    const native = await tryNativeMediaPreview(file);
    if (native.shown) setLoad({ kind: 'openedNative' });
    else setLoad({ kind: 'error', message: t('lightbox.videoPlaybackFailed', { error: playbackText(t, code) }) });
  };

  // Autoplay starts a video when enough of it is there to play through; WebKitGTK's
  // media engine never says so for a video held in memory (it stays short of that
  // and reports the load as stalled), so the player starts it itself once it can play.
  const startOnce = (el: HTMLVideoElement, url: string) => {
    if (startedUrl.current === url) return;
    startedUrl.current = url;
    if (el.paused) {
      el.play().catch((e: unknown) => console.warn(`[VIDEO] Could not start file ${file.id}: `, e));
    }
  };

  const openButton = (
    <button type="button" onClick={() => void openSystemPlayer()} className="rounded-md bg-white/15 px-3 py-1.5 text-sm text-white hover:bg-white/25">
      {t('lightbox.openSystemPlayer')}
    </button>
  );

  if (load.kind === 'tooLarge') {
    const size = load.size && load.size > 0 ? formatSize(load.size) : '?';
    return (
      <div className="flex flex-col items-center gap-3 p-6 text-center text-white" data-testid="video-too-large">
        <Clapperboard className="h-10 w-10" aria-hidden="true" />
        <p>{t('lightbox.videoTooLarge', { size })}</p>
        {openError && <p role="alert">{t('lightbox.openSystemPlayerFailed', { error: openError })}</p>}
        {openButton}
      </div>
    );
  }
  if (load.kind === 'openedNative') {
    return (
      <div className="flex flex-col items-center gap-3 p-6 text-white">
        <Clapperboard className="h-10 w-10" aria-hidden="true" />
        <p>{t('lightbox.openedSystemPlayer')}</p>
      </div>
    );
  }
  if (load.kind === 'error') {
    return (
      <div className="flex flex-col items-center gap-3 p-6 text-center text-white" data-testid="video-error">
        <Clapperboard className="h-10 w-10" aria-hidden="true" />
        <p role="alert">{load.message}</p>
        <p className="text-xs text-white/60">{file.mimeType}</p>
        {openError && <p>{t('lightbox.openSystemPlayerFailed', { error: openError })}</p>}
        {openButton}
      </div>
    );
  }
  if (load.kind === 'loading') {
    return (
      <p role="status" data-testid="profile-video-loading" className="p-6 text-white">
        {t('lightbox.loadingVideo')}
      </p>
    );
  }
  return (
    // eslint-disable-next-line jsx-a11y/media-has-caption -- the user's own recordings: no caption track exists to offer
    <video
      src={load.url}
      data-testid={testId}
      aria-label={file.filename}
      controls
      playsInline
      autoPlay
      className={clsx(className)}
      onCanPlay={(e) => startOnce(e.currentTarget, load.url)}
      onError={(e) => void onPlaybackError(e.currentTarget)}
    />
  );
}
