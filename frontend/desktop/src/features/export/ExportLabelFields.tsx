// The naming details of the event and custom presets: the date source, the date
// and the who/what/where labels with the server's suggestions, the separator and
// the first number.
import clsx from 'clsx';
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { exportInput as input, Field } from './ExportFields';
import { EVENT_SEPARATORS, LABEL_MAX_CHARS, dateSourceExample, limitLabel, type EventSeparator, type ExportFile, type NamingSettings } from './naming';
import type { ExportLabels } from './useExportLabels';
import type { ExportLayout } from './useExportLayout';

const SEPARATOR_KEYS: Record<EventSeparator, string> = { _: 'export.separatorUnderscore', '-': 'export.separatorDash', ' ': 'export.separatorSpace' };

export interface ExportLabelFieldsProps {
  layout: ExportLayout;
  labels: ExportLabels;
  files: readonly ExportFile[];
  settings: NamingSettings;
  exporting: boolean;
  preview: ReactNode;
}

export function ExportLabelFields({ layout, labels: l, files, settings, exporting, preview }: ExportLabelFieldsProps) {
  const { t } = useTranslation('library');
  return (
    <fieldset disabled={exporting} className="space-y-2 rounded-lg border border-border p-3">
      <legend className="px-1 text-sm font-medium text-text-primary">{t('export.namingDetailsLabel')}</legend>
      {layout.preset === 'custom' && (
        <div className="space-y-1 text-sm">
          <p className="text-text-primary">{t('export.customDateSourceLabel')}</p>
          {(['photo', 'fixed'] as const).map((src) => (
            <label key={src} className="flex items-center gap-2">
              <input type="radio" name="export-date-source" checked={layout.customDateSource === src} onChange={() => layout.chooseDateSource(src)} />
              {t(src === 'photo' ? 'export.customDateSourcePhoto' : 'export.customDateSourceFixed')}
              <span className="font-mono text-xs text-text-tertiary">{dateSourceExample(files, settings, src)}</span>
            </label>
          ))}
        </div>
      )}
      <div className="grid grid-cols-3 gap-2">
        <Field label={t('export.yearLabel')}>
          <input inputMode="numeric" value={l.year} onChange={(e) => l.setYear(e.target.value)} className={input} />
        </Field>
        <Field label={t('export.monthLabel')}>
          <input inputMode="numeric" value={l.month} onChange={(e) => l.setMonth(e.target.value)} className={input} />
        </Field>
        <Field label={t('export.dayLabel')}>
          <input inputMode="numeric" value={l.day} onChange={(e) => l.setDay(e.target.value)} className={input} />
        </Field>
        <Field label={t('export.eventWhoLabel')}>
          <input maxLength={LABEL_MAX_CHARS} value={l.who} onChange={(e) => l.typeWho(e.target.value)} className={input} />
        </Field>
        <Field label={t('export.eventWhatLabel')}>
          <input maxLength={LABEL_MAX_CHARS} value={l.what} onChange={(e) => l.setWhat(e.target.value)} className={input} />
        </Field>
        <Field label={t('export.eventWhereLabel')}>
          <input maxLength={LABEL_MAX_CHARS} value={l.where} onChange={(e) => l.typeWhere(e.target.value)} className={input} />
        </Field>
      </div>
      {l.suggestions.length > 0 && (
        <div className="flex flex-wrap items-center gap-1" data-testid="export-label-suggestions">
          <span className="text-xs text-text-tertiary">{t('export.aiSuggestionsLabel')}</span>
          {l.suggestions.slice(0, 4).map((s) => (
            <button
              key={s.tag}
              type="button"
              title={t('export.aiSuggestionHint', { count: s.fileCount })}
              onClick={() => l.setWhat(limitLabel(s.tag))}
              className="rounded-full border border-border px-2 py-0.5 text-xs text-text-secondary hover:bg-surface-raised"
            >
              {s.tag}
            </button>
          ))}
        </div>
      )}
      <p className="text-xs text-text-tertiary">{t('export.labelsRememberedHint')}</p>
      <div className="flex flex-wrap items-end gap-3">
        <Field label={t('export.separatorLabel')}>
          <select value={layout.separator} onChange={(e) => layout.chooseSeparator(e.target.value as EventSeparator)} className={input}>
            {EVENT_SEPARATORS.map((s) => (
              <option key={s} value={s}>
                {t(SEPARATOR_KEYS[s])}
              </option>
            ))}
          </select>
        </Field>
        <Field label={t('export.sequenceStartLabel')}>
          <input type="number" min={1} value={layout.startText} onChange={(e) => layout.typeStart(e.target.value)} className={clsx(input, 'w-24')} />
        </Field>
      </div>
      {preview}
    </fieldset>
  );
}
