import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { requestAnyStatus } from '../../api/request';
import { useLatest } from '../../api/useRequest';
import { isInShell } from '../../shell/bridge';
import { openInSystemPlayer } from '../../components/systemPlayer';
import { formatBytes } from '../../stores/format';
import { loadPreviewLimit, readBlobWithinLimit, TooLargeError } from './previewLimit';
import type { RecentFile } from './recentFiles';
import { FileDetailsPanel } from '../fileDetails/FileDetailsPanel';
import { isHeic, mediaKind } from '../../components/media';
import { hostPlatform } from '../../platform';
import { useModalLayer } from '../../components/ModalLayer';
import { stepButton } from '../../components/stepButton';

type Load = { kind: 'loading' } | { kind: 'ready'; url: string } | { kind: 'tooLarge'; size: number | null };

function FullMedia({ file }: { file: RecentFile }) {
  const { t } = useTranslation('activity');
  const [load, setLoad] = useState<Load>({ kind: 'loading' });
  const [openError, setOpenError] = useState<string | null>(null);
  // Every refresh of the list brings a new record for the same file: only another id loads again.
  const fileRef = useRef(file);
  fileRef.current = file;

  const media = useLatest('[ActivityPage] full media load failed:');

  useEffect(() => {
    const file = fileRef.current;
    const started = performance.now();
    setLoad({ kind: 'loading' });
    setOpenError(null);
    void media.run(
      async (signal) => {
        const limit = await loadPreviewLimit();
        const res = await requestAnyStatus(`/api/media/${file.id}`, { signal });
        if (!res.ok) return null; // the grey square stays
        // The whole file goes into memory: a file over the limit is not read (its download stops).
        return readBlobWithinLimit(res, limit, () => void res.body?.cancel().catch(() => {}));
      },
      {
        ok: (blob) => {
          if (!blob) return;
          setLoad({ kind: 'ready', url: URL.createObjectURL(blob) });
          if (isHeic(file)) {
            console.info(
              `[HEIC_PREVIEW] web visible platform=${hostPlatform()} surface=desktop-activity fileId=${file.id} ms=${Math.round(performance.now() - started)}`,
            );
          }
        },
        fail: (_text, e) => {
          if (e instanceof TooLargeError) setLoad({ kind: 'tooLarge', size: e.size });
        },
      },
    );
  }, [file.id, media]);

  useEffect(
    () => () => {
      if (load.kind === 'ready') URL.revokeObjectURL(load.url);
    },
    [load],
  );

  const openSystemPlayer = async () => {
    setOpenError(null);
    try {
      if (!isInShell()) throw new Error('Not running inside the Tovrin Sync AI shell');
      await openInSystemPlayer(file);
    } catch (e) {
      console.warn(`[ActivityPage] could not open system player for fileId=${file.id}:`, e);
      setOpenError(e instanceof Error ? e.message : String(e));
    }
  };

  const stop = (e: React.MouseEvent) => e.stopPropagation();
  if (load.kind === 'loading') {
    return <div role="presentation" onClick={stop} className="h-64 w-64 animate-pulse rounded-lg bg-neutral-600" data-testid="recent-viewer-loading" />;
  }
  if (load.kind === 'tooLarge') {
    return (
      <div role="presentation" onClick={stop} className="max-w-md rounded-lg bg-neutral-800 p-6 text-center text-white" data-testid="recent-viewer-too-large">
        <p>{t('recentFiles.previewTooLarge', { size: load.size ? formatBytes(load.size) : '?' })}</p>
        {openError && (
          <p role="alert" className="mt-2 text-sm text-status-red">
            {t('library:lightbox.openSystemPlayerFailed', { error: openError })}
          </p>
        )}
        <button
          type="button"
          onClick={() => void openSystemPlayer()}
          className="mt-4 rounded-md bg-accent px-4 py-1.5 text-white hover:bg-accent-hover"
        >
          {t('library:lightbox.openSystemPlayer')}
        </button>
      </div>
    );
  }
  const kind = mediaKind(file);
  if (kind === 'video') {
    return (
      // eslint-disable-next-line jsx-a11y/media-has-caption -- the user's own recordings: no caption track exists to offer
      <video
        onClick={stop}
        src={load.url}
        controls
        autoPlay
        playsInline
        aria-label={file.filename}
        style={{ maxWidth: '80vw', maxHeight: '80vh' }}
        data-testid="recent-viewer-video"
      />
    );
  }
  if (kind === 'audio') {
    return (
      <div role="presentation" onClick={stop} className="rounded-lg bg-neutral-800 p-6">
        {/* eslint-disable-next-line jsx-a11y/media-has-caption -- the user's own recordings: no caption track exists to offer */}
        <audio src={load.url} controls autoPlay aria-label={file.filename} data-testid="recent-viewer-audio" />
      </div>
    );
  }
  return (
    // eslint-disable-next-line jsx-a11y/click-events-have-key-events, jsx-a11y/no-noninteractive-element-interactions -- only keeps a click inside from reaching the backdrop; not a control
    <img
      onClick={stop}
      src={load.url}
      alt={file.filename}
      className="rounded-lg object-contain"
      style={{ maxWidth: '80vw', maxHeight: '80vh' }}
      data-testid="recent-viewer-image"
    />
  );
}

interface Props {
  files: readonly RecentFile[];
  index: number;
  onIndex(index: number): void;
  onClose(): void;
}

export function RecentFileViewer({ files, index, onIndex, onClose }: Props) {
  const { t } = useTranslation('common');
  const file = files[index];
  const hasPrev = index > 0;
  const hasNext = index < files.length - 1;

  const ref = useRef<HTMLDivElement>(null);
  useModalLayer(ref, {
    asked: true,
    onEscape: onClose,
    onKey: (e) => {
      if (e.key === 'ArrowLeft' && hasPrev) onIndex(index - 1);
      else if (e.key === 'ArrowRight' && hasNext) onIndex(index + 1);
    },
  });

  if (!file) return null;
  const nav = 'absolute top-1/2 -translate-y-1/2 rounded-full bg-black/50 px-3 py-1 text-3xl text-white hover:bg-black/70 aria-disabled:opacity-30';
  return (
    // eslint-disable-next-line jsx-a11y/click-events-have-key-events, jsx-a11y/no-noninteractive-element-interactions -- a click beside the file closes; Escape and the close button do it by keyboard
    <div
      ref={ref}
      className="fixed inset-0 z-[60] flex items-center justify-center bg-black/90"
      onClick={onClose}
      role="dialog"
      aria-modal="true"
      aria-label={file.filename}
      data-testid="recent-file-viewer"
    >
      <span className="absolute left-4 top-3 text-sm text-white/80 tabular-nums" data-testid="recent-viewer-position">
        {index + 1} / {files.length}
      </span>
      <button
        type="button"
        aria-label={t('common:action.close')}
        onClick={(e) => {
          e.stopPropagation();
          onClose();
        }}
        className="absolute right-4 top-3 rounded px-2 text-xl text-white hover:bg-white/10"
      >
        ✕
      </button>
      <FileDetailsPanel fileId={file.id} kind={mediaKind(file)} />
      <button type="button" aria-label={t('common:action.previous')} className={`${nav} left-4`} {...stepButton(hasPrev, () => onIndex(index - 1))}>
        ‹
      </button>
      <FullMedia key={file.id} file={file} />
      <button type="button" aria-label={t('common:action.next')} className={`${nav} right-4`} {...stepButton(hasNext, () => onIndex(index + 1))}>
        ›
      </button>
    </div>
  );
}
