import clsx from 'clsx';
import { useThumbnailBlob } from '../../components/useThumbnailBlob';

export interface ThumbnailImageProps {
  fileId: number;
  alt: string;
  className?: string;
}

/** A library file's thumbnail filling its box; a pulsing grey block until it arrives or when it cannot. */
export function ThumbnailImage({ fileId, alt, className }: ThumbnailImageProps) {
  const src = useThumbnailBlob(fileId);
  if (!src) return <div aria-hidden="true" data-thumbnail-pending={fileId} className={clsx('h-full w-full animate-pulse bg-gray-500/30', className)} />;
  return <img src={src} alt={alt} draggable={false} className={clsx('h-full w-full object-cover', className)} />;
}
