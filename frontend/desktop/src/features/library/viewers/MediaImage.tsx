import clsx from 'clsx';
import { useEffect, useRef, useState, type CSSProperties } from 'react';
import { useTranslation } from 'react-i18next';
import { requestAnyStatus } from '../../../api/request';
import { useLatest } from '../../../api/useRequest';

export interface MediaImageProps {
  fileId: number;
  alt: string;
  /** Tag of the log lines, naming the view that embeds the picture. */
  logContext: string;
  loadingTestId?: string;
  imageTestId?: string;
  placeholderStyle?: CSSProperties;
  imageClassName?: string;
  imageStyle?: CSSProperties;
  onImageLoad?: () => void;
}

const DEFAULT_IMAGE_CLASS = 'max-h-full max-w-full object-contain rounded-lg shadow-2xl';

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

async function blobOf(path: string, what: string, signal: AbortSignal): Promise<Blob> {
  const res = await requestAnyStatus(path, { signal });
  if (!res.ok) throw new Error(`${what} ${res.status}`);
  return res.blob();
}

/** The file's own picture, or its thumbnail when that fails; null when neither came. */
async function pictureOf(fileId: number, logContext: string, signal: AbortSignal): Promise<Blob | null> {
  try {
    return await blobOf(`/api/media/${fileId}`, 'photo', signal);
  } catch (e) {
    if (signal.aborted) throw e;
    console.warn(`[${logContext}] original media load failed for fileId=${fileId}; trying thumbnail fallback:`, messageOf(e));
  }
  try {
    return await blobOf(`/api/thumbnail/${fileId}`, 'thumbnail', signal);
  } catch (e) {
    if (signal.aborted) throw e;
    console.warn(`[${logContext}] thumbnail fallback failed for fileId=${fileId}: `, messageOf(e));
    return null;
  }
}

/** The file's own picture, falling back to its thumbnail; a pulsing box until either arrives, a still one saying so when neither does. */
export function MediaImage({
  fileId,
  alt,
  logContext,
  loadingTestId,
  imageTestId,
  placeholderStyle,
  imageClassName = DEFAULT_IMAGE_CLASS,
  imageStyle,
  onImageLoad,
}: MediaImageProps) {
  const { t } = useTranslation('common');
  const [src, setSrc] = useState<string | null>(null);
  // Both reads failed: the box stops looking busy and says so.
  const [failed, setFailed] = useState(false);
  // The handler may change every render; only the id and tag start a new fetch.
  const onLoadRef = useRef(onImageLoad);
  onLoadRef.current = onImageLoad;

  // A newer id retires the picture on its way; unmount drops it too.
  const latest = useLatest('[MediaImage] picture load failed:');
  useEffect(() => {
    let url: string | null = null;
    setSrc(null);
    setFailed(false);
    void latest.run((signal) => pictureOf(fileId, logContext, signal), {
      ok: (blob) => {
        if (!blob) {
          setFailed(true);
          return;
        }
        url = URL.createObjectURL(blob);
        setSrc(url);
      },
      fail: () => setFailed(true),
    });
    return () => {
      if (url) URL.revokeObjectURL(url);
    };
  }, [fileId, logContext, latest]);

  if (!src) {
    return (
      <div
        data-testid={loadingTestId}
        className={clsx(
          'aspect-[4/3] min-h-[8rem] w-full max-w-[28rem] rounded-lg bg-gray-500/30',
          failed ? 'flex items-center justify-center p-4' : 'animate-pulse',
        )}
        style={placeholderStyle}
      >
        {failed && (
          <p role="alert" className="text-center text-sm text-white/80">
            {t('state.loadImageFailed')}
          </p>
        )}
      </div>
    );
  }
  return <img src={src} alt={alt} data-testid={imageTestId} className={clsx(imageClassName)} style={imageStyle} onLoad={() => onLoadRef.current?.()} />;
}
