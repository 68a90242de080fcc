// The export dialog's smaller sections: the preset choice, the date order, the
// folder and the JPEG choice, and the footer with the layout and the actions.
import clsx from 'clsx';
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { presetsFor, type DateOrder, type ExportPreset, type ExportSource } from './naming';
import type { ExportLayout } from './useExportLayout';

export const exportInput = 'rounded-md border border-border bg-surface px-2 py-1 text-sm text-text-primary disabled:opacity-50';

const PRESET_KEYS: Record<ExportPreset, { label: string; hint: string }> = {
  'event-sequence': { label: 'export.preset.eventSequence', hint: 'export.preset.eventSequenceHint' },
  'date-sequence': { label: 'export.preset.dateSequence', hint: 'export.preset.dateHint' },
  'profile-date-sequence': { label: 'export.preset.profileDateSequence', hint: 'export.preset.profileDateHint' },
  custom: { label: 'export.preset.custom', hint: 'export.preset.customHint' },
  'original-filenames': { label: 'export.preset.original', hint: 'export.preset.originalHint' },
  'by-device-month': { label: 'export.preset.deviceMonth', hint: 'export.preset.deviceMonthHint' },
  'by-media-type': { label: 'export.preset.mediaType', hint: 'export.preset.mediaTypeHint' },
};

const DATE_ORDER_KEYS: Record<DateOrder, string> = { ymd: 'export.profileDateOrderYmd', mdy: 'export.profileDateOrderMdy', dmy: 'export.profileDateOrderDmy' };

export function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="flex flex-col gap-0.5 text-xs text-text-secondary">
      {label}
      {children}
    </label>
  );
}

export function PresetPicker({ layout, source, exporting }: { layout: ExportLayout; source: ExportSource; exporting: boolean }) {
  const { t } = useTranslation('library');
  return (
    <fieldset disabled={exporting} className="space-y-1">
      <legend className="mb-1 text-sm font-medium text-text-primary">{t('export.presetLabel')}</legend>
      {presetsFor(source).map((p) => (
        <label key={p} className="flex items-start gap-2 text-sm">
          <input type="radio" name="export-preset" value={p} checked={layout.preset === p} onChange={() => layout.choosePreset(p)} className="mt-1" />
          <span>
            <span className="text-text-primary">{t(PRESET_KEYS[p].label)}</span>
            <span className="block text-xs text-text-tertiary">{t(PRESET_KEYS[p].hint)}</span>
          </span>
        </label>
      ))}
    </fieldset>
  );
}

export function DateOrderFields({ layout, profileName, exporting, preview }: { layout: ExportLayout; profileName: string; exporting: boolean; preview: ReactNode }) {
  const { t } = useTranslation('library');
  return (
    <fieldset disabled={exporting} className="space-y-2 rounded-lg border border-border p-3">
      <legend className="px-1 text-sm font-medium text-text-primary">{t('export.profileDateOrderLabel')}</legend>
      {(['ymd', 'mdy', 'dmy'] as const).map((o) => (
        <label key={o} className="flex items-center gap-2 text-sm text-text-primary">
          <input type="radio" name="export-date-order" checked={layout.dateOrder === o} onChange={() => layout.chooseDateOrder(o)} />
          {t(DATE_ORDER_KEYS[o])}
        </label>
      ))}
      <p className="text-xs text-text-tertiary">{layout.preset === 'profile-date-sequence' ? t('export.profileDateHelp', { name: profileName }) : t('export.dateHelp')}</p>
      {preview}
    </fieldset>
  );
}

export function DestinationFields({ layout, exporting, onPickFolder }: { layout: ExportLayout; exporting: boolean; onPickFolder: () => void }) {
  const { t } = useTranslation('library');
  const { destination } = layout;
  return (
    <div className="flex flex-wrap items-start gap-4">
      <div className="min-w-0 flex-1 space-y-1">
        <p className="text-sm font-medium text-text-primary">{t('export.destinationLabel')}</p>
        <p data-testid="export-destination" className={clsx('break-all text-sm', destination ? 'text-text-secondary' : 'text-accent')}>
          {destination || t('export.destinationEmpty')}
        </p>
        <button type="button" disabled={exporting} onClick={onPickFolder} className="rounded-md border border-border px-2.5 py-1 text-sm text-text-primary hover:bg-surface-raised disabled:opacity-50">
          {t('export.chooseFolder')}
        </button>
      </div>
      <label className="flex max-w-xs items-start gap-2 text-sm">
        <input type="checkbox" disabled={exporting} checked={layout.convertToJpeg} onChange={(e) => layout.chooseConvertToJpeg(e.target.checked)} className="mt-1" />
        <span>
          <span className="text-text-primary">{t('export.convertToJpeg')}</span>
          <span className="block text-xs text-text-tertiary">{t('export.convertToJpegHint')}</span>
        </span>
      </label>
    </div>
  );
}

export function ExportFooter({ layout, exporting, canExport, onCancel, onExport }: { layout: ExportLayout; exporting: boolean; canExport: boolean; onCancel: () => void; onExport: () => void }) {
  const { t } = useTranslation('library');
  const small = 'rounded-md px-2 py-1 text-xs text-text-secondary hover:bg-surface-raised disabled:opacity-50';
  return (
    <div className="flex flex-wrap items-center gap-2 border-t border-border px-5 py-3">
      <span data-testid="export-layout-status" className={clsx('text-xs', layout.layoutSaved ? 'text-status-green' : 'text-text-tertiary')}>
        {layout.layoutSaved ? t('export.layoutStatusSaved') : t('export.layoutStatusDefault')}
      </span>
      <button type="button" disabled={exporting} onClick={layout.saveLayout} className={small}>
        {layout.savedNote ? t('export.favoriteSaved') : t('export.saveAsDefault')}
      </button>
      <button data-destructive type="button" disabled={exporting} onClick={layout.resetLayout} className={small}>
        {layout.resetNote ? t('export.layoutReset') : t('export.resetLayout')}
      </button>
      <span className="flex-1" />
      <button type="button" onClick={onCancel} className="rounded-md border border-border px-3 py-1.5 text-sm text-text-primary hover:bg-surface-raised">
        {exporting ? t('export.cancelExport') : t('export.cancel')}
      </button>
      <button
        type="button"
        data-testid="export-submit"
        disabled={!canExport}
        onClick={onExport}
        className="rounded-md bg-accent px-3 py-1.5 text-sm font-semibold text-white hover:bg-accent-hover disabled:opacity-50"
      >
        {exporting ? t('export.exporting') : t('export.action')}
      </button>
    </div>
  );
}
