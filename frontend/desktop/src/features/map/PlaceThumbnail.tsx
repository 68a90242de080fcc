import { MapPin } from 'lucide-react';
import { useThumbnailBlob } from '../../components/useThumbnailBlob';

/** A file's thumbnail covering its box; nothing when it cannot be had. */
export function PlaceThumbnail({ id, alt }: { id: number; alt: string }) {
  const src = useThumbnailBlob(id);
  if (!src) return null;
  return <img src={src} alt={alt} draggable={false} className="h-full w-full object-cover" />;
}

export function PlaceBadge({ coverFileId }: { coverFileId: number | null }) {
  return (
    <span className="flex h-10 w-10 shrink-0 items-center justify-center overflow-hidden rounded-lg bg-surface-hover text-text-tertiary">
      {coverFileId !== null ? (
        <span data-testid="place-cover" className="h-full w-full">
          <PlaceThumbnail id={coverFileId} alt="" />
        </span>
      ) : (
        <MapPin data-testid="place-pin" className="h-5 w-5" aria-hidden="true" />
      )}
    </span>
  );
}
