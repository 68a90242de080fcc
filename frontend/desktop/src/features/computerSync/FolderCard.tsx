// The synced folder's state, its counts and the rescan button.
import clsx from 'clsx';
import { useInterfaceLocale } from '../../i18n/locale';
import { DISPLAY_DOT, folderDetail, type ComputerSyncStatus, type FolderDisplay } from './model';
import { usePanelT } from './panelText';
import type { ComputerSyncTexts } from './variants';

export function FolderCard({
  status,
  display,
  texts,
  scanning,
  onRescan,
}: {
  status: ComputerSyncStatus;
  display: FolderDisplay;
  texts: ComputerSyncTexts;
  scanning: boolean;
  onRescan(): void;
}) {
  const t = usePanelT();
  const locale = useInterfaceLocale();
  const folder = status.folder!;
  const detail = folderDetail(display, texts.folderStatusPrefix);
  return (
    <div className="rounded-md border border-border p-3" data-testid="computer-sync-folder">
      <div className="flex items-center gap-2">
        <span className={clsx('inline-block h-2.5 w-2.5 rounded-full', DISPLAY_DOT[display.status])} aria-hidden />
        <span className="font-medium" data-testid="computer-sync-folder-state">
          {t(`${texts.folderStatusPrefix}state.${display.status}`)}
        </span>
      </div>
      <p className="mt-1 text-text-secondary" data-testid="computer-sync-folder-detail">
        {t(detail.key, detail.values)}
      </p>
      <dl className="mt-3 grid grid-cols-3 gap-2 text-center">
        {(
          [
            [texts.localFiles, folder.localFiles],
            [texts.allDevices, folder.globalFiles],
            [texts.toSync, folder.needFiles],
          ] as const
        ).map(([key, value]) => (
          <div key={key}>
            <dd className="text-lg font-semibold">{value.toLocaleString(locale)}</dd>
            <dt className="text-xs text-text-secondary">{t(key)}</dt>
          </div>
        ))}
      </dl>
      {folder.errors > 0 && <p className="mt-2 text-status-red">{t(texts.syncErrors, { count: folder.errors })}</p>}
      <button
        type="button"
        disabled={scanning}
        onClick={onRescan}
        className="mt-3 w-full rounded-md border border-border px-3 py-1.5 hover:bg-surface-raised disabled:opacity-50"
      >
        {scanning ? t(texts.scanning) : t(texts.rescan)}
      </button>
    </div>
  );
}
