import { useTranslation } from 'react-i18next';
import { Spinner } from '../components/Spinner';

export function QuitOverlay() {
  const { t } = useTranslation('common');
  const title = t('quitOverlay.title');
  return (
    <div
      role="status"
      aria-live="polite"
      aria-label={title}
      data-testid="quit-overlay"
      className="fixed inset-0 z-[2147483647] flex flex-col items-center justify-center gap-4 bg-background"
    >
      <Spinner />
      <h1 className="text-xl font-medium text-text-primary">{title}</h1>
      <p className="max-w-md text-center text-base text-text-secondary">{t('quitOverlay.subtitle')}</p>
    </div>
  );
}
