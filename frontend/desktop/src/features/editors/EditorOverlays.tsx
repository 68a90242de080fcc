// The editor pickers, the two download dialogs and the status toast of the
// library page. Mounted while the library page is shown.
import clsx from 'clsx';
import { CheckCircle2, Loader2 } from 'lucide-react';
import { useEffect, useRef, type KeyboardEvent as ReactKeyboardEvent, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useModalLayer } from '../../components/ModalLayer';
import { isWindowsAgent, KESTRUM_DOWNLOAD_URL, VIMBREL_DOWNLOAD_URL, type PhotoEditor, type VideoEditor } from './editors';
import {
  choosePhotoApplication,
  chooseVideoApplication,
  closeKestrumDownload,
  closePhotoPicker,
  closeVideoPicker,
  closeVimbrelDownload,
  editWithPhotoEditor,
  editWithVideoEditor,
  hidePhotoEditor,
  hideVideoEditor,
  loadEditorDefaults,
  offerKestrumDownload,
  offerVimbrelDownload,
  openDownloadPage,
  resetEditors,
  setPhotoDefault,
  setVideoDefault,
  toggleActionMenu,
  useEditorStore,
  type PickerState,
} from './editorStore';

export function EditorOverlays() {
  useEffect(() => {
    loadEditorDefaults();
    return () => resetEditors();
  }, []);
  return (
    <>
      <PhotoPicker />
      <VideoPicker />
      <VimbrelDownloadDialog />
      <KestrumDownloadDialog />
      <EditorToast />
    </>
  );
}

function EditorToast() {
  const { t } = useTranslation('library');
  const { status, editor } = useEditorStore((s) => s.toast);
  if (status === null) return null;
  const key = status === 'opening' ? 'photoEditor.opening' : status === 'starting' ? 'photoEditor.starting' : 'photoEditor.opened';
  return (
    <div
      role="status"
      aria-live="polite"
      data-testid="editor-toast"
      className="fixed bottom-6 left-1/2 z-[200] flex -translate-x-1/2 items-center gap-2 rounded-lg border border-border bg-surface-raised px-4 py-2.5 text-sm text-text-primary shadow-xl"
    >
      {status === 'opened' ? <CheckCircle2 className="h-4 w-4 text-status-green" aria-hidden="true" /> : <Loader2 className="h-4 w-4 animate-spin text-accent" aria-hidden="true" />}
      <span>{t(key, { editor })}</span>
    </div>
  );
}

interface Entry {
  id: string;
  name: string;
  isSystemDefault: boolean;
}

interface PickerProps<T extends Entry> {
  kind: 'photo' | 'video';
  state: PickerState<T>;
  defaultId: string;
  titleId: string;
  title: string;
  intro: string;
  hint?: string;
  chooseLabel: string;
  getLabel: string | null;
  cancelLabel: string;
  rowAttribute: boolean;
  onClose: () => void;
  onEdit: (e: T) => void;
  onSetDefault: (e: T) => void;
  onHide: (e: T) => void;
  onChoose: () => void;
  onGet: () => void;
  onEscape: () => void;
}

function Picker<T extends Entry>(p: PickerProps<T>) {
  const { t } = useTranslation('library');
  const k = (key: string) => `${p.kind}Editor.${key}`;
  const layerRef = useRef<HTMLDivElement>(null);
  useModalLayer(layerRef, { active: p.state.open, onEscape: p.onEscape });
  if (!p.state.open) return null;
  return (
    <div
      ref={layerRef}
      className="fixed inset-0 z-[150] flex items-center justify-center bg-black/50 p-4"
      data-testid={`${p.kind}-editor-picker-backdrop`}
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) p.onClose();
      }}
      onContextMenu={(e) => e.preventDefault()}
    >
      <div role="dialog" aria-modal="true" aria-labelledby={p.titleId} data-testid={`${p.kind}-editor-picker`} className="w-full max-w-md rounded-xl border border-border bg-surface p-5 text-text-primary shadow-2xl">
        <h2 id={p.titleId} className="text-lg font-semibold">
          {p.title}
        </h2>
        <p className="mt-1 text-sm text-text-secondary">{p.intro}</p>
        {p.hint && <p className="mt-1 text-xs text-text-tertiary">{p.hint}</p>}
        <div className="mt-4 max-h-72 space-y-1 overflow-y-auto">
          {p.state.loading ? (
            <p className="animate-pulse text-sm text-text-tertiary">{t(k('pickerLoading'))}</p>
          ) : p.state.entries.length === 0 ? (
            <p className="text-sm text-text-tertiary">{t(k('pickerEmpty'))}</p>
          ) : (
            p.state.entries.map((entry) => {
              const isDefault = entry.id === p.defaultId;
              const menuOpen = p.state.menuFor === entry.id;
              return (
                <div
                  key={entry.id}
                  {...(p.rowAttribute ? { 'data-photo-editor-row': entry.name } : {})}
                  data-testid="editor-row"
                  className="relative flex items-center gap-2 rounded-md px-2 py-1 hover:bg-surface-raised"
                  onContextMenu={(e) => {
                    e.preventDefault();
                    if (!entry.isSystemDefault && !menuOpen) toggleActionMenu(p.kind, entry.id);
                  }}
                >
                  <button type="button" onClick={() => p.onEdit(entry)} className="flex min-w-0 flex-1 items-center gap-2 text-left text-sm">
                    <span className="truncate">{entry.name}</span>
                    {isDefault && <span className="rounded-full bg-accent-subtle px-1.5 py-0.5 text-[10px] font-semibold text-accent">{t(k('defaultBadge'))}</span>}
                  </button>
                  {!isDefault && (
                    <button type="button" aria-label={t(k('setDefault'), { editor: entry.name })} onClick={() => p.onSetDefault(entry)} className="rounded px-2 py-0.5 text-xs text-text-secondary hover:bg-surface-overlay">
                      {t(k('setDefaultShort'))}
                    </button>
                  )}
                  {!entry.isSystemDefault && (
                    <button
                      type="button"
                      aria-label={t(k('actions'), { editor: entry.name })}
                      aria-haspopup="menu"
                      aria-expanded={menuOpen}
                      onClick={() => toggleActionMenu(p.kind, entry.id)}
                      className="rounded px-2 py-0.5 text-sm text-text-secondary hover:bg-surface-overlay"
                    >
                      …
                    </button>
                  )}
                  {menuOpen && (
                    <div role="menu" className="absolute right-0 top-full z-10 min-w-[12rem] rounded-md border border-border bg-surface-raised py-1 shadow-lg">
                      <MenuButton onClick={() => p.onEdit(entry)}>{t(k('openCopy'))}</MenuButton>
                      {!isDefault && <MenuButton onClick={() => p.onSetDefault(entry)}>{t(k('setDefault'), { editor: entry.name })}</MenuButton>}
                      <MenuButton danger onClick={() => p.onHide(entry)}>
                        {t(k('hideFromList'))}
                      </MenuButton>
                    </div>
                  )}
                </div>
              );
            })
          )}
        </div>
        <div className="mt-5 flex flex-wrap items-center justify-end gap-2">
          <button type="button" onClick={p.onChoose} className="mr-auto rounded-md border border-border px-3 py-1.5 text-sm hover:bg-surface-raised">
            {p.chooseLabel}
          </button>
          {p.getLabel && (
            <button type="button" onClick={p.onGet} className="rounded-md border border-border px-3 py-1.5 text-sm hover:bg-surface-raised">
              {p.getLabel}
            </button>
          )}
          <button type="button" onClick={p.onClose} className="rounded-md px-3 py-1.5 text-sm text-text-secondary hover:bg-surface-raised">
            {p.cancelLabel}
          </button>
        </div>
      </div>
    </div>
  );
}

function MenuButton({ children, onClick, danger = false }: { children: ReactNode; onClick: () => void; danger?: boolean }) {
  return (
    <button type="button" role="menuitem" onClick={onClick} className={clsx('block w-full px-3 py-1.5 text-left text-sm hover:bg-surface-overlay', danger ? 'text-status-red' : 'text-text-primary')}>
      {children}
    </button>
  );
}

function PhotoPicker() {
  const { t } = useTranslation('library');
  const state = useEditorStore((s) => s.photo);
  const defaultId = useEditorStore((s) => s.photoDefault.id);
  const fileId = useEditorStore((s) => s.photoFileId);
  const windows = isWindowsAgent();
  return (
    <Picker<PhotoEditor>
      kind="photo"
      state={state}
      defaultId={defaultId}
      titleId="photo-editor-picker-title"
      title={t('photoEditor.pickerTitle')}
      intro={t('photoEditor.pickerIntro')}
      hint={windows ? t('photoEditor.windowsBrowseHint') : undefined}
      chooseLabel={windows ? t('photoEditor.browseApplication') : t('photoEditor.chooseApplication')}
      getLabel={state.loading || state.entries.some((e) => e.isVimbrel) ? null : t('photoEditor.getVimbrel')}
      cancelLabel={t('vimbrel.cancel')}
      rowAttribute
      onClose={() => closePhotoPicker()}
      onEdit={(e) => fileId !== null && void editWithPhotoEditor(e, fileId)}
      onSetDefault={setPhotoDefault}
      onHide={hidePhotoEditor}
      onChoose={() => void choosePhotoApplication()}
      onGet={offerVimbrelDownload}
      onEscape={() => closePhotoPicker()}
    />
  );
}

// Escape over the video picker or the Kestrum download closes both.
function closeVideoEditorOverlays() {
  closeVideoPicker();
  closeKestrumDownload();
}

function VideoPicker() {
  const { t } = useTranslation('library');
  const state = useEditorStore((s) => s.video);
  const defaultId = useEditorStore((s) => s.videoDefault.id);
  const fileId = useEditorStore((s) => s.videoFileId);
  return (
    <Picker<VideoEditor & Entry>
      kind="video"
      state={state}
      defaultId={defaultId}
      titleId="video-editor-picker-title"
      title={t('videoEditor.pickerTitle')}
      intro={t('videoEditor.pickerIntro')}
      chooseLabel={t('videoEditor.chooseApplication')}
      getLabel={state.loading || state.entries.some((e) => e.isKestrum) ? null : t('videoEditor.getKestrum')}
      cancelLabel={t('kestrum.cancel')}
      rowAttribute={false}
      onClose={closeVideoPicker}
      onEdit={(e) => fileId !== null && void editWithVideoEditor(e, fileId)}
      onSetDefault={setVideoDefault}
      onHide={hideVideoEditor}
      onChoose={() => void chooseVideoApplication()}
      onGet={offerKestrumDownload}
      onEscape={closeVideoEditorOverlays}
    />
  );
}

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
  useModalLayer(layerRef, { active: open, onEscape });
  if (!open) return null;
  const onKeyDown = (e: ReactKeyboardEvent) => {
    if (!cycleTab || e.key !== 'Tab') return;
    e.preventDefault();
    (document.activeElement === okRef.current ? cancelRef : okRef).current?.focus();
  };
  return (
    <div
      ref={layerRef}
      className="fixed inset-0 z-[160] flex items-center justify-center bg-black/50 p-4"
      data-testid={`${kind}-download-backdrop`}
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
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

function VimbrelDownloadDialog() {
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

function KestrumDownloadDialog() {
  const { t } = useTranslation('library');
  const open = useEditorStore((s) => s.kestrumDownloadOpen);
  return <DownloadDialog kind="kestrum" open={open} url={KESTRUM_DOWNLOAD_URL} notUploaded={t('kestrum.videoNotUploaded')} cycleTab={false} onClose={closeKestrumDownload} onEscape={closeVideoEditorOverlays} />;
}
