import i18n from './index';

/** "just now" / "N minutes ago" / … from a date or date-time text. */
export function relativeTime(date: string | number | Date, now: number = Date.now()): string {
  const t = i18n.getFixedT(null, 'common');
  const then = date instanceof Date ? date.getTime() : new Date(date).getTime();
  const minutes = Math.floor((now - then) / 60_000);
  // Unparseable or future dates read as "just now" rather than "NaN …".
  if (!Number.isFinite(minutes) || minutes < 2) return t('time.just_now');
  if (minutes < 60) return t('time.minutes_ago', { count: minutes });
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return t('time.hours_ago', { count: hours });
  return t('time.days_ago', { count: Math.floor(hours / 24) });
}
