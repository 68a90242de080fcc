import { Music } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { mediaUrl } from '../../../api/client';
import { tryNativeMediaPreview } from '../../../components/nativePreview';
import { playbackText, serverRefusal } from './playbackError';

export interface AudioPlayerProps {
  file: { id: number; mimeType: string };
}

/** Streams the file straight from the server; nothing is fetched first. */
export function AudioPlayer({ file }: AudioPlayerProps) {
  const { t } = useTranslation('library');
  const [failure, setFailure] = useState<string | null>(null);
  const [openedNative, setOpenedNative] = useState(false);
  // The file shown now: a failure of the one before it is not this one's.
  const shown = useRef(file.id);
  shown.current = file.id;
  useEffect(() => {
    setFailure(null);
    setOpenedNative(false);
  }, [file.id]);

  const onError = async (el: HTMLAudioElement) => {
    const id = file.id;
    const code = el.error?.code ?? 0;
    const message = el.error?.message || '';
    console.warn(`[AUDIO] Playback error: code=${code} msg=${message}`);
    const native = await tryNativeMediaPreview({ id, mimeType: file.mimeType });
    if (shown.current !== id) return;
    if (native.shown) {
      setOpenedNative(true);
      return;
    }
    const refusal = await serverRefusal(id);
    if (shown.current !== id) return;
    setFailure(refusal !== null ? t('lightbox.audioLoadFailed', { error: refusal }) : t('lightbox.videoPlaybackFailed', { error: playbackText(t, code) }));
  };

  return (
    <div className="flex min-w-[18rem] flex-col items-center gap-4 p-6 text-white">
      <Music className="h-12 w-12" aria-hidden="true" />
      {openedNative ? (
        <p>{t('lightbox.openedSystemPlayer')}</p>
      ) : failure ? (
        <>
          <p role="alert" data-testid="audio-error">
            {failure}
          </p>
          <p className="text-xs text-white/60">{file.mimeType}</p>
        </>
      ) : (
        // eslint-disable-next-line jsx-a11y/media-has-caption -- the user's own recordings: no caption track exists to offer
        <audio src={mediaUrl(file.id)} controls autoPlay className="w-full min-w-[18rem]" onError={(e) => void onError(e.currentTarget)} />
      )}
    </div>
  );
}
