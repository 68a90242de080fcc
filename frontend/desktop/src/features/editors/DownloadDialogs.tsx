// The dialogs that offer to download an editor from its website.
import { useEffect, useRef, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { useModalLayer } from '../../components/ModalLayer';
import { KESTRUM_DOWNLOAD_URL, VIMBREL_DOWNLOAD_URL } from './editors';
import { closeKestrumDownload, closeVimbrelDownload, openDownloadPage, useEditorStore } from './editorStore';
import { closeVideoEditorOverlays } from './EditorPickers';

interface DownloadProps {
  kind: 'vimbrel' | 'kestrum';
  open: boolean;
  url: string;
  notUploaded: string;
  describedBy?: string;
  cycleTab: boolean;
  onClose: () => void;
  /** Without it Escape does nothing in the dialog. */
  onEscape?: () => void;
}

function DownloadDialog({ kind, open, url, notUploaded, describedBy, cycleTab, onClose, onEscape }: DownloadProps) {
  const { t } = useTranslation('library');
  const okRef = useRef<HTMLButtonElement>(null);
  const cancelRef = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (open) okRef.current?.focus();
  }, [open]);
  const layerRef = useRef<HTMLDivElement>(null);
  useModalLayer(layerRef, { active: open, onEscape, asked: true });
  if (!open) return null;
  const onKeyDown = (e: ReactKeyboardEvent) => {
    if (!cycleTab || e.key !== 'Tab') return;
    e.preventDefault();
    (document.activeElement === okRef.current ? cancelRef : okRef).current?.focus();
  };
  return (
    <div role="presentation"
      ref={layerRef}
      className="fixed inset-0 z-[160] flex items-center justify-center bg-black/50 p-4"
      data-testid={`${kind}-download-backdrop`}
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      {/* eslint-disable-next-line jsx-a11y/no-noninteractive-element-interactions -- only keeps a press inside the dialog from reaching the backdrop */}
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby={`${kind}-download-title`}
        aria-describedby={describedBy}
        onKeyDown={onKeyDown}
        className="w-full max-w-sm rounded-xl border border-border bg-surface p-5 text-text-primary shadow-2xl"
      >
        <h2 id={`${kind}-download-title`} className="text-lg font-semibold">
          {t(`${kind}.downloadTitle`)}
        </h2>
        <div id={describedBy} className="mt-2 space-y-1.5 text-sm text-text-secondary">
          <p>{t(`${kind}.notInstalled`)}</p>
          <p>{t(`${kind}.downloadIntro`)}</p>
          <p className="font-mono text-xs">{url.replace(/^https?:\/\//, '')}</p>
          <p>{t(`${kind}.internetRequired`)}</p>
          <p>
            <em>{notUploaded}</em>
          </p>
        </div>
        <div className="mt-5 flex justify-end gap-2">
          <button ref={cancelRef} type="button" onClick={onClose} className="rounded-md px-3 py-1.5 text-sm text-text-secondary hover:bg-surface-raised">
            {t(`${kind}.cancel`)}
          </button>
          <button ref={okRef} type="button" onClick={() => void openDownloadPage(kind)} className="rounded-md bg-accent px-3 py-1.5 text-sm text-white hover:bg-accent-hover">
            {t(`${kind}.downloadOk`)}
          </button>
        </div>
      </div>
    </div>
  );
}

export function VimbrelDownloadDialog() {
  const { t } = useTranslation('library');
  const open = useEditorStore((s) => s.vimbrelDownloadOpen);
  return (
    <DownloadDialog
      kind="vimbrel"
      open={open}
      url={VIMBREL_DOWNLOAD_URL}
      notUploaded={t('vimbrel.photoNotUploaded')}
      describedBy="vimbrel-download-description"
      cycleTab
      onClose={closeVimbrelDownload}
      onEscape={closeVimbrelDownload}
    />
  );
}

export function KestrumDownloadDialog() {
  const { t } = useTranslation('library');
  const open = useEditorStore((s) => s.kestrumDownloadOpen);
  return <DownloadDialog kind="kestrum" open={open} url={KESTRUM_DOWNLOAD_URL} notUploaded={t('kestrum.videoNotUploaded')} cycleTab={false} onClose={closeKestrumDownload} onEscape={closeVideoEditorOverlays} />;
}
