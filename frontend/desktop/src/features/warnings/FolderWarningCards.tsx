import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';
import type { LibraryIntegrityWarning, SourceHealthWarning, WatcherRegistrationWarning } from './warnings';

function Dismiss({ onClick }: { onClick(): void }) {
  const { t } = useTranslation('devices');
  return (
    <button
      data-destructive={false}
      type="button"
      aria-label={t('discovery.dismiss')}
      title={t('discovery.dismiss')}
      onClick={onClick}
      className="absolute right-2 top-2 rounded px-1.5 text-lg leading-none text-text-secondary hover:bg-surface-raised"
    >
      ×
    </button>
  );
}

const yellow = 'relative rounded-lg border border-status-yellow/60 bg-status-yellow/10 p-4';
const red = 'relative rounded-lg border border-status-red/60 bg-status-red/10 p-4';

export function LibraryIntegrityCard({ warning, onDismiss }: { warning: LibraryIntegrityWarning | null; onDismiss(): void }) {
  const { t } = useTranslation('devices');
  if (!warning) return null;
  return (
    <section className={yellow} data-testid="library-integrity-warning">
      <Dismiss onClick={onDismiss} />
      <h3 className="pr-6 text-base font-semibold text-warning-text">{t('libraryIntegrity.LIBRARY_UNEXPECTEDLY_EMPTY.title')}</h3>
      <p className="mt-1 break-words text-sm text-text-secondary">
        {t('libraryIntegrity.LIBRARY_UNEXPECTEDLY_EMPTY.description', { folder: warning.confirmedFolder })}
      </p>
    </section>
  );
}

interface ListProps<T> {
  warnings: readonly T[];
  dismissed: ReadonlySet<string>;
  onDismiss(folderPath: string): void;
}

export function WatcherRegistrationCards({ warnings, dismissed, onDismiss }: ListProps<WatcherRegistrationWarning>) {
  const { t } = useTranslation('devices');
  return (
    <>
      {warnings
        .filter((w) => !dismissed.has(w.folderPath))
        .map((w) => (
          <section key={w.folderPath} className={yellow} data-testid="watcher-registration-warning">
            <Dismiss onClick={() => onDismiss(w.folderPath)} />
            <h3 className="pr-6 text-base font-semibold text-warning-text">{t('watcherRegistration.title')}</h3>
            <p className="mt-1 break-words text-sm text-text-secondary">
              {t('watcherRegistration.description', { folder: w.folderPath })}
            </p>
          </section>
        ))}
    </>
  );
}

export function SourceHealthCards({ warnings, dismissed, onDismiss }: ListProps<SourceHealthWarning>) {
  const { t } = useTranslation('devices');
  const navigate = useNavigate();
  return (
    <>
      {warnings
        .filter((w) => !dismissed.has(w.folderPath))
        .map((w) => {
          const kind = w.health === 'degraded' ? 'degraded' : 'unreachable';
          return (
            <section key={w.folderPath} className={red} data-testid="source-health-warning" data-health={kind}>
              <Dismiss onClick={() => onDismiss(w.folderPath)} />
              <h3 className="pr-6 text-base font-semibold text-status-red">{t(`sourceHealth.${kind}.title`)}</h3>
              <p className="mt-1 break-words text-sm text-text-secondary">
                {t(`sourceHealth.${kind}.description`, { label: w.label })}
              </p>
              <button
                type="button"
                onClick={() => navigate('/settings?tab=storage')}
                className="mt-2 rounded-md border border-border px-3 py-1 text-sm hover:bg-surface-raised"
              >
                {t('sourceHealth.manageInSettings')}
              </button>
            </section>
          );
        })}
    </>
  );
}
