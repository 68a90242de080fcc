// Shown while there is nothing yet: how to sync a phone, and how to add a folder instead.
import { useTranslation } from 'react-i18next';
import { Link } from 'react-router-dom';

export function FirstSyncGuide() {
  const { t } = useTranslation('activity');
  return (
    <div className="grid gap-4 md:grid-cols-2">
      <section className="rounded-lg border border-border bg-surface p-5" aria-labelledby="first-sync-guide-title">
        <div role="img" aria-label={t('empty.diagramLabel')} className="mb-3 text-3xl" >📱 ⇄ 💻</div>
        <h2 id="first-sync-guide-title" className="text-lg font-semibold">
          {t('empty.title')}
        </h2>
        <p className="mt-1 text-sm text-text-secondary">{t('empty.description')}</p>
        <Link to="/devices" className="mt-3 inline-block text-sm text-accent hover:underline">
          {t('empty.goToDevices')}
        </Link>
      </section>
      <section className="rounded-lg border border-border bg-surface p-5" aria-labelledby="local-library-guide-title">
        <div role="img" aria-label={t('empty.localLibrary.diagramLabel')} className="mb-3 text-3xl">📁 → 💻</div>
        <h2 id="local-library-guide-title" className="text-lg font-semibold">
          {t('empty.localLibrary.title')}
        </h2>
        <p className="mt-1 text-sm text-text-secondary">{t('empty.localLibrary.description')}</p>
        <div className="mt-3 flex flex-wrap gap-3 text-sm">
          <Link to="/settings?tab=storage" className="rounded-md bg-accent px-3 py-1 text-white hover:bg-accent-hover">
            {t('empty.localLibrary.addFolder')}
          </Link>
          <Link to="/library" className="text-accent hover:underline">
            {t('empty.localLibrary.allMedia')}
          </Link>
          <Link to="/people" className="text-accent hover:underline">
            {t('empty.localLibrary.people')}
          </Link>
        </div>
      </section>
    </div>
  );
}
