import { useTranslation } from 'react-i18next';

export function SettingsPage() {
  const { t } = useTranslation('common');
  return (
    <div className="p-6">
      <h1 className="text-2xl font-semibold text-text-primary">{t('nav.settings')}</h1>
    </div>
  );
}
