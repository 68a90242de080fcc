import { Music } from 'lucide-react';
import { useState } from 'react';
import { mediaUrl } from '../../../api/client';
import { tryNativeMediaPreview } from '../../../components/nativePreview';

export interface AudioPlayerProps {
  file: { id: number; mimeType: string };
}

/** Streams the file straight from the server; nothing is fetched first. */
export function AudioPlayer({ file }: AudioPlayerProps) {
  const [failure, setFailure] = useState<string | null>(null);
  const [openedNative, setOpenedNative] = useState(false);

  const onError = async (el: HTMLAudioElement) => {
    const code = el.error?.code ?? 0;
    const message = el.error?.message || '';
    console.warn(`[AUDIO] Playback error: code=${code} msg=${message}`);
    const native = await tryNativeMediaPreview({ id: file.id, mimeType: file.mimeType });
    if (native.shown) setOpenedNative(true);
    else setFailure(`Playback failed: ${message || 'unknown error'} (code ${code})`);
  };

  return (
    <div className="flex min-w-[18rem] flex-col items-center gap-4 p-6 text-white">
      <Music className="h-12 w-12" aria-hidden="true" />
      {openedNative ? (
        <p>Opened in system player.</p>
      ) : failure ? (
        <>
          <p role="alert">{failure}</p>
          <p className="text-xs text-white/60">{file.mimeType}</p>
        </>
      ) : (
        // eslint-disable-next-line jsx-a11y/media-has-caption -- the user's own recordings: no caption track exists to offer
        <audio src={mediaUrl(file.id)} controls autoPlay className="w-full min-w-[18rem]" onError={(e) => void onError(e.currentTarget)} />
      )}
    </div>
  );
}
