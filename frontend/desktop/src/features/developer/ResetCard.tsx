// The reset card: the reason a reset must wait, two confirmations, the result,
// and the computer sync the server paused after it. State from useServerReset.
import clsx from 'clsx';
import { useTranslation } from 'react-i18next';
import { useSafeAnswer } from '../../components/safeAnswer';
import { DeveloperCard, button, dangerButton } from './DeveloperCard';
import type { useServerReset } from './useServerReset';

export function ResetCard({ reset: r }: { reset: ReturnType<typeof useServerReset> }) {
  const { t } = useTranslation('settings');
  const { step, blocker } = r;
  // Each of the two questions opens on Cancel: three presses of one key never reset.
  const cancel = useSafeAnswer(step === 'confirming' || step === 'confirming2' ? step : null);
  const label =
    step === 'confirming'
      ? t('debug.reset.confirmYes')
      : step === 'confirming2'
        ? t('debug.reset.confirmFinal')
        : step === 'running'
          ? t('debug.reset.resetting')
          : t('debug.reset.button');
  return (
    <DeveloperCard testId="debug-reset" title={t('debug.reset.title')} description={t('debug.reset.description')}>
      {blocker && step !== 'running' && (
        <p className="text-sm text-warning-text" data-testid="reset-blocker">
          {t(blocker)}
        </p>
      )}
      {step === 'confirming2' && (
        <p className="text-sm font-medium text-status-red" data-testid="reset-warning">
          {t('debug.reset.warning')}
        </p>
      )}
      <div className="flex gap-2">
        <button
          data-destructive
          type="button"
          className={clsx(step === 'idle' ? button : dangerButton)}
          data-testid="reset-button"
          disabled={step === 'running' || blocker !== null}
          onClick={() => void r.press()}
        >
          {label}
        </button>
        {(step === 'confirming' || step === 'confirming2') && (
          <button ref={cancel} type="button" className={button} onClick={r.cancel}>
            {t('common:action.cancel')}
          </button>
        )}
      </div>
      {step === 'done' && (
        <p className="text-sm text-status-green" data-testid="reset-result">
          {t('debug.reset.success')}
        </p>
      )}
      {step === 'error' && (
        <p className="text-sm text-status-red" data-testid="reset-error">
          {r.error}
        </p>
      )}
      {r.syncPaused && (
        <div className="space-y-2 rounded-md border border-status-yellow/50 bg-status-yellow/10 p-3 text-sm" data-testid="computer-sync-paused">
          <p className="font-medium text-warning-text">{t('debug.reset.computerSyncPausedTitle')}</p>
          <p className="text-text-secondary">{t('debug.reset.computerSyncPausedDescription')}</p>
          {r.restoreError && <p className="text-status-red">{r.restoreError}</p>}
          <button type="button" className={button} disabled={r.restoring} onClick={() => void r.restore()}>
            {r.restoring ? t('debug.reset.computerSyncRestoring') : t('debug.reset.computerSyncRestore')}
          </button>
        </div>
      )}
    </DeveloperCard>
  );
}
