import { useThumbnailBlob } from '../../components/useThumbnailBlob';

export interface ChatThumbnailProps {
  fileId: number;
  thumbnailMtime: number | null;
  alt: string;
  className?: string;
}

/** A thumbnail fetched past the browser cache; an empty box of the same size until it arrives. */
export function ChatThumbnail({ fileId, thumbnailMtime, alt, className }: ChatThumbnailProps) {
  const src = useThumbnailBlob(fileId, true, true, thumbnailMtime);
  if (!src) return <div className={className} data-testid="chat-thumb-empty" aria-hidden="true" />;
  return <img src={src} alt={alt} className={className} draggable={false} />;
}
