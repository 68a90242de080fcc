import clsx from 'clsx';
import { useTranslation } from 'react-i18next';
import type { TimelineMode, TimelineSelection } from './query';

export interface TimelineBucket {
  year: number;
  month?: number;
  day?: number;
  count: number;
}

export function toBuckets(body: unknown): TimelineBucket[] {
  const list = body && typeof body === 'object' && Array.isArray((body as { buckets?: unknown }).buckets) ? (body as { buckets: unknown[] }).buckets : [];
  const out: TimelineBucket[] = [];
  const whole = (v: unknown, min: number, max: number) => typeof v === 'number' && Number.isInteger(v) && v >= min && v <= max;
  for (const b of list) {
    if (!b || typeof b !== 'object') continue;
    const o = b as Record<string, unknown>;
    if (!whole(o.year, 1, 9999) || !whole(o.count, 0, Number.MAX_SAFE_INTEGER)) continue;
    if (o.month !== undefined && !whole(o.month, 1, 12)) continue;
    if (o.day !== undefined && !whole(o.day, 1, 31)) continue;
    out.push({
      year: o.year as number,
      ...(o.month !== undefined ? { month: o.month as number } : {}),
      ...(o.day !== undefined ? { day: o.day as number } : {}),
      count: o.count as number,
    });
  }
  return out;
}

export function bucketLabel(b: TimelineBucket, language: string): string {
  if (b.month === undefined) return String(b.year);
  const date = new Date(Date.UTC(b.year, b.month - 1, b.day ?? 1));
  const opts: Intl.DateTimeFormatOptions =
    b.day === undefined ? { month: 'short', year: 'numeric', timeZone: 'UTC' } : { month: 'short', day: 'numeric', year: 'numeric', timeZone: 'UTC' };
  return date.toLocaleDateString(language, opts);
}

export function isSelectedBucket(b: TimelineBucket, sel: TimelineSelection): boolean {
  return b.year === sel.year && (b.month ?? null) === sel.month && (b.day ?? null) === sel.day;
}

interface Props {
  mode: TimelineMode;
  selection: TimelineSelection;
  buckets: readonly TimelineBucket[];
  loading: boolean;
  onMode: (mode: TimelineMode) => void;
  onBucket: (b: TimelineBucket) => void;
}

export function Timeline({ mode, selection, buckets, loading, onMode, onBucket }: Props) {
  const { t, i18n } = useTranslation('library');
  const modes: { mode: TimelineMode; label: string; disabled: boolean }[] = [
    { mode: 'all', label: t('timeline.all'), disabled: false },
    { mode: 'years', label: t('timeline.years'), disabled: false },
    { mode: 'months', label: t('timeline.months'), disabled: selection.year === null },
    { mode: 'days', label: t('timeline.days'), disabled: selection.year === null || selection.month === null },
  ];
  return (
    <div role="group" aria-label={t('timeline.label')} data-testid="timeline" className="flex flex-wrap items-center gap-2">
      <div className="flex overflow-hidden rounded-md border border-border">
        {modes.map((m) => (
          <button
            key={m.mode}
            type="button"
            disabled={m.disabled}
            aria-pressed={mode === m.mode}
            data-testid={`timeline-mode-${m.mode}`}
            onClick={() => onMode(m.mode)}
            className={clsx(
              'px-2.5 py-1 text-xs disabled:cursor-not-allowed disabled:opacity-40',
              mode === m.mode ? 'bg-accent text-white' : 'text-text-secondary hover:bg-surface-raised',
            )}
          >
            {m.label}
          </button>
        ))}
      </div>
      {mode !== 'all' &&
        (loading ? (
          <span className="text-xs text-text-tertiary">{t('timeline.loading')}</span>
        ) : buckets.length === 0 ? (
          <span className="text-xs text-text-tertiary">{t('timeline.empty')}</span>
        ) : (
          <div className="flex flex-wrap gap-1.5" data-testid="timeline-buckets">
            {buckets.map((b) => (
              <button
                key={`${b.year}-${b.month ?? 0}-${b.day ?? 0}`}
                type="button"
                data-testid="timeline-bucket"
                aria-pressed={isSelectedBucket(b, selection)}
                onClick={() => onBucket(b)}
                className={clsx(
                  'rounded-full border px-2.5 py-0.5 text-xs',
                  isSelectedBucket(b, selection) ? 'border-accent bg-accent-subtle text-accent' : 'border-border text-text-secondary hover:bg-surface-raised',
                )}
              >
                {bucketLabel(b, i18n.language)} <span className="text-text-tertiary">{b.count}</span>
              </button>
            ))}
          </div>
        ))}
    </div>
  );
}
