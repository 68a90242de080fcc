// Minimal stand-ins for shared view pieces that other views will also use;
// they are meant to be replaced by the shared components once those exist.
import { useEffect, useState } from 'react';
import { apiJson } from '../../api/client';
import { isPlainObject } from '../../api/records';

export type MediaKind = 'image' | 'video' | 'audio' | 'other';

const VIDEO_EXT = new Set(['mp4', 'mov', 'm4v', 'webm', 'mkv', 'avi']);
const AUDIO_EXT = new Set(['m4a', 'aac', 'mp3', 'wav', 'flac', 'ogg']);
const IMAGE_EXT = new Set(['jpg', 'jpeg', 'png', 'gif', 'webp', 'bmp', 'tif', 'tiff', 'heic', 'heif', 'avif', 'jxl']);

export function mediaKind(file: { mimeType?: string | null; filename?: string | null }): MediaKind {
  const mime = (file.mimeType ?? '').toLowerCase();
  if (mime.startsWith('video/')) return 'video';
  if (mime.startsWith('audio/')) return 'audio';
  if (mime.startsWith('image/')) return 'image';
  const name = file.filename ?? '';
  const dot = name.lastIndexOf('.');
  const ext = dot >= 0 ? name.slice(dot + 1).toLowerCase() : '';
  if (VIDEO_EXT.has(ext)) return 'video';
  if (AUDIO_EXT.has(ext)) return 'audio';
  if (IMAGE_EXT.has(ext)) return 'image';
  return 'other';
}

export function isHeic(file: { mimeType?: string | null; filename?: string | null }): boolean {
  const mime = (file.mimeType ?? '').toLowerCase();
  return mime === 'image/heic' || mime === 'image/heif' || /\.(heic|heif)$/i.test(file.filename ?? '');
}

export type NativePreviewResult = { shown: true } | { shown: false; reason: string };

/** The native preview is a macOS-only build option that is never switched on here. */
export async function tryNativeHeicPreview(file: { id: number; mimeType?: string | null; filename?: string | null }): Promise<NativePreviewResult> {
  if (!/mac/i.test(navigator.platform ?? '')) return { shown: false, reason: 'unsupported-platform' };
  if (!isHeic(file)) return { shown: false, reason: 'not-heic' };
  console.info(`[HEIC_PREVIEW] native disabled platform=macos fileId=${file.id}`);
  return { shown: false, reason: 'disabled' };
}

export function VideoThumbMark() {
  return (
    <span
      aria-hidden="true"
      data-testid="video-thumb-mark"
      className="pointer-events-none absolute left-1/2 top-1/2 flex -translate-x-1/2 -translate-y-1/2 items-center justify-center rounded-full"
      style={{ width: '30%', height: '30%', minWidth: '1rem', minHeight: '1rem', maxWidth: '2rem', maxHeight: '2rem', background: 'rgb(107 114 128 / 0.4)' }}
    >
      <svg viewBox="0 0 10 10" className="h-1/2 w-1/2 fill-white">
        <path d="M3 2 L8 5 L3 8 Z" />
      </svg>
    </span>
  );
}

function valueText(v: unknown): string {
  if (v === null || v === undefined || v === '') return '—';
  if (typeof v === 'object') return JSON.stringify(v, null, 2);
  return String(v);
}

/** Toggle and panel with the file's stored details. */
export function FileDetailsPanel({ fileId }: { fileId: number }) {
  const [open, setOpen] = useState(false);
  const [state, setState] = useState<{ rows: [string, string][] } | { error: string } | null>(null);

  useEffect(() => {
    if (!open) return;
    let cancelled = false;
    setState(null);
    apiJson(`/api/files/${fileId}/metadata`, { cache: 'no-store' }).then(
      (body) => {
        if (cancelled) return;
        const file = isPlainObject(body) && isPlainObject(body.file) ? body.file : {};
        setState({ rows: Object.entries(file).filter(([k]) => k !== 'sortDateSource').map(([k, v]) => [k, valueText(v)]) });
      },
      (e: unknown) => !cancelled && setState({ error: e instanceof Error ? e.message : String(e) }),
    );
    return () => {
      cancelled = true;
    };
  }, [open, fileId]);

  return (
    <>
      <button
        type="button"
        aria-expanded={open}
        onClick={(e) => {
          e.stopPropagation();
          setOpen((o) => !o);
        }}
        className="fixed right-16 top-3 z-[61] rounded-md bg-black/60 px-3 py-1 text-sm text-white hover:bg-black/80"
      >
        {open ? 'Hide details' : 'Show details'}
      </button>
      {open && (
        <aside
          aria-label="Photo details"
          onClick={(e) => e.stopPropagation()}
          className="fixed bottom-3 right-3 top-14 z-[61] overflow-y-auto rounded-lg bg-black/85 p-4 text-sm text-white"
          style={{ width: 'min(28rem, 90vw)' }}
        >
          <h2 className="mb-2 font-semibold">Photo details</h2>
          {state === null && <p role="status">Loading photo details…</p>}
          {state && 'error' in state && <p role="alert">Could not load photo details: {state.error}</p>}
          {state && 'rows' in state && (
            <dl className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-1">
              {state.rows.map(([k, v]) => (
                <div key={k} className="contents">
                  <dt className="text-white/60">{k}</dt>
                  <dd className="whitespace-pre-wrap break-all">{v}</dd>
                </div>
              ))}
            </dl>
          )}
        </aside>
      )}
    </>
  );
}
