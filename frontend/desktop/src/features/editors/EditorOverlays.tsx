// The editor pickers, the two download dialogs and the status toast of the
// library page. Mounted while the library page is shown.
import { CheckCircle2, Loader2 } from 'lucide-react';
import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { KestrumDownloadDialog, VimbrelDownloadDialog } from './DownloadDialogs';
import { PhotoPicker, VideoPicker } from './EditorPickers';
import { loadEditorDefaults, resetEditors, useEditorStore } from './editorStore';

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
