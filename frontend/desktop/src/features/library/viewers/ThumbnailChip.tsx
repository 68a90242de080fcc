import clsx from 'clsx';
import { useThumbnailBlob } from '../../../components/useThumbnailBlob';
import { mediaKind } from '../../../components/media';
import { MediaGlyph } from '../../../components/MediaGlyph';
import { VideoThumbMark } from '../../../components/VideoThumbMark';

export interface ThumbnailChipProps {
  id: number;
  filename: string;
  size?: number;
  onClick?: () => void;
}

export function ThumbnailChip({ id, filename, size = 48, onClick }: ThumbnailChipProps) {
  const src = useThumbnailBlob(id, true, true);
  const isVideo = mediaKind({ filename }) === 'video';


  return (
    <span
      data-testid="thumbnail-chip"
      role={onClick ? 'button' : undefined}
      tabIndex={onClick ? 0 : undefined}
      aria-label={onClick ? filename : undefined}
      onClick={
        onClick
          ? (e) => {
              e.stopPropagation();
              onClick();
            }
          : undefined
      }
      onKeyDown={
        onClick
          ? (e) => {
              if (e.key !== 'Enter' && e.key !== ' ') return;
              e.preventDefault();
              e.stopPropagation();
              onClick();
            }
          : undefined
      }
      className={clsx(
        'relative inline-flex shrink-0 items-center justify-center overflow-hidden rounded-md bg-surface-raised text-text-tertiary',
        onClick && 'cursor-zoom-in hover:ring-2 hover:ring-accent focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-accent',
      )}
      style={{ width: size, height: size }}
    >
      {src ? <img src={src} alt="" className="h-full w-full object-cover" /> : <MediaGlyph file={{ filename }} className="h-1/2 w-1/2" />}
      {isVideo && <VideoThumbMark />}
    </span>
  );
}
