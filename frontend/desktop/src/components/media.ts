export type MediaKind = 'image' | 'video' | 'audio' | 'other';

export interface MediaLike {
  mimeType?: string | null;
  filename?: string | null;
}

const VIDEO_EXT = new Set(['mp4', 'mov', 'm4v', 'webm', 'mkv', 'avi']);
const AUDIO_EXT = new Set(['m4a', 'aac', 'mp3', 'wav', 'flac', 'ogg']);
const IMAGE_EXT = new Set(['jpg', 'jpeg', 'png', 'gif', 'webp', 'bmp', 'tif', 'tiff', 'heic', 'heif', 'avif', 'jxl']);

function extension(name: string | null | undefined): string {
  if (typeof name !== 'string') return '';
  const dot = name.lastIndexOf('.');
  return dot === -1 ? '' : name.slice(dot + 1).toLowerCase();
}

/** The media type first; the file name's extension when the type says nothing. */
export function mediaKind(file: MediaLike): MediaKind {
  const mime = typeof file.mimeType === 'string' ? file.mimeType.toLowerCase() : '';
  if (mime.startsWith('video/')) return 'video';
  if (mime.startsWith('audio/')) return 'audio';
  if (mime.startsWith('image/')) return 'image';
  const ext = extension(file.filename);
  if (VIDEO_EXT.has(ext)) return 'video';
  if (AUDIO_EXT.has(ext)) return 'audio';
  if (IMAGE_EXT.has(ext)) return 'image';
  return 'other';
}

export function isHeic(file: MediaLike): boolean {
  const mime = typeof file.mimeType === 'string' ? file.mimeType.toLowerCase() : '';
  if (mime === 'image/heic' || mime === 'image/heif') return true;
  const ext = extension(file.filename);
  return ext === 'heic' || ext === 'heif';
}
