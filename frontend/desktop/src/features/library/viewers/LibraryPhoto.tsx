import { useEffect, useRef } from 'react';
import { MediaImage } from './MediaImage';
import { hostPlatform } from '../../../platform';

export interface LibraryPhotoProps {
  id: number;
  alt: string;
  timingSurface: string;
  logHeicTiming?: boolean;
}

export function LibraryPhoto({ id, alt, timingSurface, logHeicTiming = false }: LibraryPhotoProps) {
  const shownAt = useRef(performance.now());
  useEffect(() => {
    shownAt.current = performance.now();
  }, [id]);
  const onLoad = () => {
    if (!logHeicTiming) return;
    const ms = Math.round(performance.now() - shownAt.current);
    console.info(`[HEIC_PREVIEW] web visible platform=${hostPlatform()} surface=${timingSurface} fileId=${id} ms=${ms}`);
  };
  return <MediaImage fileId={id} alt={alt} logContext="LibraryPage" loadingTestId="library-photo-loading" onImageLoad={onLoad} />;
}
