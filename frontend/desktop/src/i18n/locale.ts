// One window speaks one language: dates, times and numbers are written in the
// interface language, never in the system's.
import { useTranslation } from 'react-i18next';
import { normalizeLanguage, type Language } from './language';

/** The interface language, as the locale every date, time and number is formatted in. */
export function useInterfaceLocale(): Language {
  const { i18n } = useTranslation();
  return normalizeLanguage(i18n.resolvedLanguage ?? i18n.language ?? 'en');
}
