// The open panel: engine state, role, notices, the folder card and the paired computers.
import clsx from 'clsx';
import { useCopyFeedback } from '../../components/useCopyFeedback';
import { FolderCard } from './FolderCard';
import { LocalChangesBox } from './LocalChangesBox';
import { folderSyncDisplay, formatPeerId, type ComputerSyncStatus } from './model';
import { PairedComputers } from './PairedComputers';
import { ENGINE_DOT, SERVER_LOG_PATH, SYNC_ENGINE_INSTALL_COMMAND, usePanelT } from './panelText';
import { PromotionArea } from './PromotionArea';
import { ConflictBox, PostResetBox } from './RecoveryBoxes';
import { useComputerSyncActions } from './useComputerSyncActions';
import type { ComputerSyncVariant } from './variants';

export function ComputerSyncBody({
  status,
  reload,
  variant,
  shown,
}: {
  status: ComputerSyncStatus;
  reload(): void;
  variant: ComputerSyncVariant;
  /** False while the panel is collapsed: nothing on screen needs polling then. */
  shown: boolean;
}) {
  const t = usePanelT();
  const { texts } = variant;
  const online = status.state === 'online';
  const display = folderSyncDisplay(status.state, status.devices, status.folder);
  const firstPeer = status.devices[0]?.deviceId ?? null;
  const { copied, copy } = useCopyFeedback();
  // A box the panel does not draw now (the panel closed, the state it answers gone) shows no failure.
  const actions = useComputerSyncActions(variant, firstPeer, reload, {
    resume: shown && status.computerSyncPausedAfterReset,
    role: shown && online && status.pairingConflictUnresolved,
  });

  const hasPeers = status.devices.length > 0;
  const roleDescription = status.isBackupCopy
    ? 'devices:desktopSync.role.backupCopyDescription'
    : hasPeers
      ? 'devices:desktopSync.role.primaryDescription'
      : 'devices:desktopSync.role.primaryNoPairsDescription';

  return (
    <div className="space-y-4 border-t border-border px-4 py-4 text-sm" data-testid="computer-sync-panel">
      <p className="text-text-secondary" data-testid="computer-sync-description">
        {t(texts.description)}
      </p>

      <div className="flex items-center gap-2" data-testid="computer-sync-engine">
        <span className={clsx('inline-block h-2.5 w-2.5 rounded-full', ENGINE_DOT[status.state])} aria-hidden />
        <span>{t(texts.engineLabel)}</span>
        <span className="font-medium">{t(texts.engineState[status.state])}</span>
      </div>

      {variant.showRole && (
        <div className="rounded-md border border-border p-3" data-testid="computer-sync-role">
          <div className="flex items-center gap-2">
            <span>{t('devices:desktopSync.role.label')}</span>
            {status.isBackupCopy ? (
              <span className="rounded-full bg-accent-subtle px-2 py-0.5 text-xs text-accent">{t('devices:desktopSync.role.backupCopy')}</span>
            ) : (
              <span className="rounded-full bg-status-green/15 px-2 py-0.5 text-xs text-status-green">{t('devices:desktopSync.role.primary')}</span>
            )}
          </div>
          <p className="mt-1 text-text-secondary">{t(roleDescription)}</p>
          {(status.isBackupCopy || actions.awaitingConfirm) && (
            <PromotionArea
              firstPeer={firstPeer}
              awaiting={actions.awaitingConfirm}
              setAwaiting={actions.setAwaitingConfirm}
              reload={reload}
              shown={shown}
            />
          )}
        </div>
      )}

      {status.state === 'not_installed' && (
        <div className="rounded-md border border-status-yellow/60 bg-status-yellow/10 p-3" data-testid="computer-sync-not-installed">
          <p>{t(texts.notInstalledHint)}</p>
          <code className="mt-1 block font-mono text-xs">{SYNC_ENGINE_INSTALL_COMMAND}</code>
        </div>
      )}

      {status.state === 'error' && (
        <div className="rounded-md border border-status-red/60 bg-status-red/10 p-3" data-testid="computer-sync-engine-error">
          <p className="font-medium">{status.errorMessage || t(texts.engineErrorTitle)}</p>
          <p className="mt-1">{status.mitigation || t(texts.engineErrorMitigation)}</p>
          <p className="mt-1">
            {t(texts.engineErrorLogPath)} <span className="font-mono text-xs">{SERVER_LOG_PATH}</span>
          </p>
        </div>
      )}

      {status.deviceId !== '' && (
        <div>
          <p className="text-text-secondary">{t(texts.deviceIdLabel)}</p>
          <div className="mt-1 flex items-center gap-2">
            <code className="break-all font-mono text-xs" data-testid="computer-sync-device-id">
              {formatPeerId(status.deviceId)}
            </code>
            <button
              type="button"
              onClick={() => void copy(formatPeerId(status.deviceId))}
              className="shrink-0 rounded-md border border-border px-2 py-0.5 hover:bg-surface-raised"
            >
              {copied ? t(texts.copied) : t(texts.copy)}
            </button>
          </div>
        </div>
      )}

      {status.computerSyncPausedAfterReset && <PostResetBox status={status} variant={variant} actions={actions} />}

      {online && status.pairingConflictUnresolved && <ConflictBox status={status} variant={variant} actions={actions} />}

      {online && status.folder !== null && (
        <FolderCard status={status} display={display} texts={texts} scanning={actions.scanning} onRescan={() => void actions.rescan()} />
      )}

      {variant.showLocalChanges && <LocalChangesBox active={shown && status.isBackupCopy && online} />}

      {online && <PairedComputers status={status} display={display} variant={variant} reload={reload} />}
    </div>
  );
}
