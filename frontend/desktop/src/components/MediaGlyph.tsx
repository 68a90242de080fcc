// The symbol a file shows in place of its picture: a note for audio, a film frame for an
// animated image, else the view's picture symbol; a video shows none (it carries the play mark).
import { Camera, Film, Music, type LucideIcon } from 'lucide-react';
import { mediaKind, type MediaLike } from './media';

export function MediaGlyph({ file, animated = false, picture: Picture = Camera, className }: { file: MediaLike; animated?: boolean; picture?: LucideIcon; className: string }) {
  const kind = mediaKind(file);
  if (kind === 'video') return null;
  const [Glyph, name] = kind === 'audio' ? [Music, 'audio'] : animated ? [Film, 'animated'] : [Picture, 'picture'];
  return <Glyph className={className} aria-hidden="true" data-glyph={name} />;
}
