// The promotion area of the role box.
import { useTranslation } from 'react-i18next';
import { usePromotion } from './usePromotion';

/** Promotion of a Backup Copy to Primary, and its confirmation. */
export function PromotionArea({
  firstPeer,
  awaiting,
  setAwaiting,
  reload,
  shown,
}: {
  firstPeer: string | null;
  awaiting: boolean;
  setAwaiting(v: boolean): void;
  reload(): void;
  /** False while the panel is collapsed: its results are said app-wide then. */
  shown: boolean;
}) {
  const { t } = useTranslation('devices');
  const { busy, error, blocked, makePrimary, confirm } = usePromotion(firstPeer, setAwaiting, reload, shown);

  if (awaiting) {
    return (
      <div className="mt-3 rounded-md border border-status-yellow/60 bg-status-yellow/10 p-3" data-testid="promotion-awaiting">
        <p className="font-medium text-warning-text">{t('settings:d2dRole.awaitingConfirm.title')}</p>
        <p className="mt-1">{t('settings:d2dRole.awaitingConfirm.description')}</p>
        {error !== null && <p className="mt-2 text-status-red">{error}</p>}
        <button
          type="button"
          disabled={busy}
          onClick={() => void confirm()}
          className="mt-2 rounded-md border border-border px-3 py-1 hover:bg-surface-raised disabled:opacity-50"
        >
          {t('settings:d2dRole.awaitingConfirm.checkAgain')}
        </button>
      </div>
    );
  }
  return (
    <div className="mt-3 space-y-2" data-testid="promotion-area">
      {blocked !== null && (
        <p className="text-warning-text" data-testid="promotion-blocked">
          {t('settings:d2dRole.promote.blocked', { count: blocked.needFiles })}
        </p>
      )}
      {error !== null && (
        <p className="text-status-red" data-testid="promotion-error">
          {error}
        </p>
      )}
      <button
        type="button"
        disabled={busy}
        onClick={() => void makePrimary()}
        className="rounded-md border border-border px-3 py-1 hover:bg-surface-raised disabled:opacity-50"
      >
        {busy ? t('settings:d2dRole.promote.pending') : t('settings:d2dRole.promote.button')}
      </button>
    </div>
  );
}
