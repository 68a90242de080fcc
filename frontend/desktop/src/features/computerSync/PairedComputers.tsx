// The paired computers: their rows, and the form that adds one.
import clsx from 'clsx';
import type { ComputerSyncStatus, DesktopSyncPeer, FolderDisplay } from './model';
import { DISPLAY_DOT, folderDetail, peerInTrouble } from './model';
import { usePanelT } from './panelText';
import { usePairedComputers } from './usePairedComputers';
import { DEVICES_PANEL, type ComputerSyncTexts, type ComputerSyncVariant } from './variants';

/** One paired computer; the status shown is this computer's folder status. */
export function PairedComputerRow({
  peer,
  display,
  onRemove,
  texts = DEVICES_PANEL.texts,
}: {
  peer: DesktopSyncPeer;
  display: FolderDisplay;
  onRemove(): void;
  texts?: ComputerSyncTexts;
}) {
  const t = usePanelT();
  const detail = folderDetail(display, texts.peerPrefix);
  return (
    <li className="flex items-start justify-between gap-3 py-2" data-testid="paired-computer-row">
      <div className="min-w-0">
        <div className="flex items-center gap-2">
          <span className={clsx('inline-block h-2.5 w-2.5 shrink-0 rounded-full', DISPLAY_DOT[display.status])} aria-hidden />
          <span className="truncate font-medium">{peer.name}</span>
          <span className="text-text-secondary" data-testid="paired-computer-state">
            {t(`${texts.peerPrefix}state.${display.status}`)}
          </span>
        </div>
        <p className={clsx('mt-0.5 text-xs', peerInTrouble(peer) ? 'text-status-red' : 'text-text-tertiary')}>
          {t(detail.key, detail.values)}
        </p>
      </div>
      <button
        data-destructive
        type="button"
        onClick={onRemove}
        className="shrink-0 rounded-md border border-status-red/60 px-2 py-0.5 text-status-red hover:bg-status-red/10"
      >
        {t(texts.remove)}
      </button>
    </li>
  );
}

export function PairedComputers({
  status,
  display,
  variant,
  reload,
}: {
  status: ComputerSyncStatus;
  display: FolderDisplay;
  variant: ComputerSyncVariant;
  reload(): void;
}) {
  const t = usePanelT();
  const { texts } = variant;
  const { removeError, remove, idInput, setIdInput, nameInput, setNameInput, adding, addError, add } = usePairedComputers(status.deviceId, variant, reload);

  return (
    <div className="space-y-2" data-testid="paired-computers">
      <h3 className="font-medium">{t(texts.pairedTitle)}</h3>
      {removeError !== null && (
        <p className="text-status-red" data-testid="paired-computers-error">
          {removeError}
        </p>
      )}
      {status.devices.length === 0 ? (
        <p className="text-text-secondary">{t(texts.pairedEmpty)}</p>
      ) : (
        <ul className="divide-y divide-border">
          {status.devices.map((peer, i) => (
            <PairedComputerRow
              key={`${i}-${peer.deviceId}`}
              peer={peer}
              display={display}
              texts={texts}
              onRemove={() => void remove(peer)}
            />
          ))}
        </ul>
      )}
      <form
        onSubmit={(e) => void add(e)}
        className={clsx('space-y-2 rounded-md border border-border p-3', status.isBackupCopy && 'opacity-60')}
        data-testid="add-computer-form"
      >
        <p className="font-medium">{t(texts.addTitle)}</p>
        {status.isBackupCopy && <p className="text-text-secondary">{t(texts.usuallyFromPrimary)}</p>}
        <input
          value={idInput}
          onChange={(e) => setIdInput(e.target.value)}
          placeholder={t(texts.deviceIdPlaceholder)}
          className="w-full rounded-md border border-border bg-background px-2 py-1 font-mono text-xs"
          data-testid="add-computer-id"
        />
        <input
          value={nameInput}
          onChange={(e) => setNameInput(e.target.value)}
          placeholder={t(texts.namePlaceholder)}
          className="w-full rounded-md border border-border bg-background px-2 py-1"
          data-testid="add-computer-name"
        />
        {addError !== null && (
          <p className="text-status-red" data-testid="add-computer-error">
            {addError}
          </p>
        )}
        <button
          type="submit"
          disabled={adding || idInput.trim() === ''}
          className="rounded-md bg-accent px-3 py-1 text-white hover:bg-accent-hover disabled:opacity-50"
        >
          {adding ? t(texts.adding) : t(texts.add)}
        </button>
      </form>
    </div>
  );
}
