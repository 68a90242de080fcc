// Changing the sync folder: the confirmation with the new place's free space and
// what it holds, the overlay while the server restarts, and the failure after it.
import { useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { useModalLayer } from '../../components/ModalLayer';
import { formatGB, parentFolder } from './storage';
import { storageButton as button } from './storageButton';
import type { PendingSwitch, RestartState } from './useSyncFolder';

export function SwitchDialog({ pending, onCancel, onSwitch, returnFocus }: { pending: PendingSwitch; onCancel: () => void; onSwitch: () => void; returnFocus: () => HTMLElement | null }) {
  const { t } = useTranslation('settings');
  const layerRef = useRef<HTMLDivElement>(null);
  useModalLayer(layerRef, { onEscape: onCancel, returnFocus, asked: true });
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/60">
      <div ref={layerRef} role="dialog" aria-modal="true" aria-labelledby="switch-dialog-title" className="w-[480px] max-w-full space-y-3 rounded-lg bg-surface p-5 shadow-xl">
        <h2 id="switch-dialog-title" className="text-lg font-semibold text-text-primary">
          {t('syncFolder.confirm.title')}
        </h2>
        <div>
          <p className="text-xs text-text-tertiary">{t('syncFolder.confirm.newLocation')}</p>
          <p className="break-all font-mono text-sm text-text-primary" data-testid="switch-path">
            {pending.path}
          </p>
        </div>
        {/* Space the server did not name is not shown as none. */}
        {pending.freeGB !== null && <p className="text-sm text-text-secondary">{t('syncFolder.confirm.freeSpace', { gb: formatGB(pending.freeGB) })}</p>}
        <p className="text-sm text-text-secondary" data-testid="switch-sibling-note">
          {t('syncFolder.confirm.siblingNote', { parent: parentFolder(pending.path) })}
        </p>
        {pending.count > 0 && (
          <div className="rounded-md border border-status-yellow/40 bg-status-yellow/10 p-3 text-sm text-warning-text" data-testid="switch-warning">
            <p>{t('syncFolder.confirm.nonEmptyWarning', { count: pending.count })}</p>
            <p className="mt-1">{t('syncFolder.confirm.nonEmptyDetail')}</p>
          </div>
        )}
        <div className="flex justify-end gap-2">
          <button type="button" className={button} onClick={onCancel}>
            {t('syncFolder.confirm.cancel')}
          </button>
          <button type="button" className="rounded-md bg-accent px-3 py-1 text-sm text-white hover:bg-accent-hover" onClick={onSwitch}>
            {t('syncFolder.confirm.switch')}
          </button>
        </div>
      </div>
    </div>
  );
}

export function RestartFailed({ restart, onDismiss }: { restart: Extract<RestartState, { state: 'failed' | 'refused' }>; onDismiss: () => void }) {
  const { t } = useTranslation('settings');
  // A refused folder changed nothing: no restart to speak of, nothing to relaunch.
  const restarted = restart.state === 'failed';
  return (
    <div role="alert" className="rounded-md border border-status-red/40 bg-status-red/10 p-3 text-sm" data-testid="restart-failed">
      {restarted && <p className="font-medium text-status-red">{t('syncFolder.restart.failed')}</p>}
      <p className="text-text-primary">{restart.text}</p>
      {restarted && <p className="text-text-secondary">{t('syncFolder.restart.failedHint')}</p>}
      <button data-destructive={false} type="button" className="mt-1 text-accent hover:underline" onClick={onDismiss}>
        {t('syncFolder.restart.dismiss')}
      </button>
    </div>
  );
}
