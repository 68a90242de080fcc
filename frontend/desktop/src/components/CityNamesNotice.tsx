import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Link } from 'react-router-dom';
import { cityNamesReady, isChineseLanguage } from './cityNames';
import { useLatest } from '../api/useRequest';

/** Tells a Chinese-language user that place names are not yet translated on this computer. */
export function CityNamesNotice() {
  const { t, i18n } = useTranslation('map');
  const language = i18n.resolvedLanguage ?? i18n.language;
  const chinese = isChineseLanguage(language);
  const [missing, setMissing] = useState(false);

  const status = useLatest('[map] city-name status failed');

  useEffect(() => {
    setMissing(false);
    if (!chinese) {
      status.cancel();
      return;
    }
    void status.run(() => cityNamesReady(language), { ok: (ready) => setMissing(!ready) });
  }, [chinese, language, status]);

  if (!chinese || !missing) return null;
  return (
    <p className="rounded-md border border-border bg-surface px-3 py-2 text-sm text-text-secondary" data-testid="city-names-notice">
      {t('nameDownloadMissing')}{' '}
      <Link to="/map" className="text-accent hover:text-accent-hover">
        {t('downloadNames')}
      </Link>
    </p>
  );
}
