// Copies chosen library files into a folder. The layout in useExportLayout, the
// date and labels in useExportLabels, the run in useExportRun, what blocks it in
// exportProblems; here the dialog that puts them together.
import { useMemo, useRef } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';
import { useModalLayer } from '../../components/ModalLayer';
import { chooseFolder, nativeErrorMessage } from '../../shell/nativeDialog';
import { useDevicesStore } from '../../stores/devicesStore';
import { exportProblems } from './exportChecks';
import { DateOrderFields, DestinationFields, ExportFooter, PresetPicker } from './ExportFields';
import { ExportLabelFields } from './ExportLabelFields';
import { exportBody, previewLines, sequenceStartOf, type ExportFile, type ExportSource, type NamingSettings } from './naming';
import { TemplatePartsEditor } from './TemplatePartsEditor';
import { useExportLabels } from './useExportLabels';
import { useExportLayout, type ExportDialogMemory } from './useExportLayout';
import { useExportRun } from './useExportRun';

export type { ExportDialogMemory } from './useExportLayout';

export interface LibraryExportDialogProps {
  open: boolean;
  source: ExportSource;
  fileIds: readonly number[];
  files: readonly ExportFile[];
  profileName?: string;
  searchQuery?: string;
  onClose: () => void;
  onExported?: () => void;
  /** For holders that do not keep the dialog mounted between openings. */
  memory?: ExportDialogMemory;
}

/** Copies chosen library files into a folder, under names from one of the presets. */
export function LibraryExportDialog({ open, source, fileIds, files, profileName = '', searchQuery = '', onClose, onExported, memory }: LibraryExportDialogProps) {
  const { t } = useTranslation('library');
  const layout = useExportLayout(source, memory);
  // Each opening takes the date and the labels afresh; the layout carries over.
  const l = useExportLabels({ open, fileIds, files, searchQuery });
  const run = useExportRun({ open, onClose, onExported });
  const { preset, customTemplate, customDateSource, separator, startText, dateOrder, convertToJpeg, destination } = layout;
  const { year, month, day, who, what, where } = l;

  const settings: NamingSettings = useMemo(
    () => ({
      preset,
      convertToJpeg,
      customTemplate,
      customDateSource,
      separator,
      sequenceStart: sequenceStartOf(startText),
      dateOrder,
      fixedDate: { year, month, day },
      labels: { who, what, where },
      profileName,
      total: fileIds.length,
    }),
    [preset, convertToJpeg, customTemplate, customDateSource, separator, startText, dateOrder, year, month, day, who, what, where, profileName, fileIds.length],
  );

  // Each file's own phone name, for the names `{device}` builds.
  const devices = useDevicesStore((s) => s.devices);
  const deviceNames = useMemo(() => new Map(devices.map((d) => [d.id, d.deviceName])), [devices]);
  const problems = useMemo(() => exportProblems(files, settings, deviceNames), [files, settings, deviceNames]);
  const { customError, eventError, dateBad, nameError } = problems;
  const checks = [
    customError ? t(`export.templateError.${customError}`) : null,
    eventError ? t(`export.eventError.${eventError}`) : null,
    dateBad ? t('export.dateError.unsafeCharacter') : null,
    nameError ? t(`export.nameError.${nameError.code}`, { name: nameError.name }) : null,
  ].filter((x): x is string => x !== null);

  const lines = useMemo(() => previewLines(files, settings), [files, settings]);

  const cancelRef = useRef(run.cancelOrClose);
  cancelRef.current = run.cancelOrClose;

  // Escape cancels a running export, else closes; it never reaches the page below.
  const dialogRef = useRef<HTMLDivElement>(null);
  useModalLayer(dialogRef, { active: open, onEscape: () => cancelRef.current(), asked: true });

  const pickFolder = async () => {
    try {
      const chosen = await chooseFolder({ title: t('export.chooseFolderTitle') });
      if (typeof chosen === 'string' && chosen !== '') layout.setDestination(chosen);
    } catch (e) {
      await nativeErrorMessage(e, t('export.dialogUnavailable'));
    }
  };

  const runExport = async () => {
    if (fileIds.length === 0 || !destination || run.exporting || problems.blocked) return;
    await run.run(fileIds.length, exportBody(fileIds, destination, settings, settings.labels));
  };

  if (!open) return null;

  const { exporting } = run;
  const preview = (
    <div data-testid="export-preview-panel" className="mt-2 space-y-0.5 break-all rounded-md bg-surface-raised px-3 py-2 font-mono text-xs text-text-secondary">
      {lines.map((line) => (
        <p key={line.key}>{t(line.key, { filename: line.filename })}</p>
      ))}
    </div>
  );

  const dialog = (
    <div role="presentation" className="fixed inset-0 z-[80] flex items-center justify-center bg-black/50 p-4" onMouseDown={(e) => e.stopPropagation()} onClick={(e) => e.stopPropagation()}>
      <div
        ref={dialogRef}
        role="dialog"
        aria-modal="true"
        aria-labelledby="export-dialog-title"
        data-export-source={source}
        className="flex max-h-full w-full max-w-2xl flex-col rounded-xl border border-border bg-surface shadow-2xl"
      >
        <div data-testid="export-dialog-scroll-body" className="min-h-0 flex-1 space-y-4 overflow-y-auto p-5">
          <div>
            <h2 id="export-dialog-title" className="text-lg font-semibold text-text-primary">
              {t('export.title')}
            </h2>
            <p className="text-sm text-text-secondary">{t('export.subtitle', { count: fileIds.length })}</p>
          </div>

          <PresetPicker layout={layout} source={source} exporting={exporting} />
          {preset === 'custom' && <TemplatePartsEditor layout={layout} exporting={exporting} />}
          {(preset === 'event-sequence' || preset === 'custom') && (
            <ExportLabelFields layout={layout} labels={l} files={files} settings={settings} exporting={exporting} preview={preview} />
          )}
          {(preset === 'date-sequence' || preset === 'profile-date-sequence') && (
            <DateOrderFields layout={layout} profileName={profileName} exporting={exporting} preview={preview} />
          )}

          {checks.length > 0 && (
            <div data-testid="export-checks" className="space-y-0.5 text-sm text-status-red">
              {checks.map((c) => (
                <p key={c}>{c}</p>
              ))}
            </div>
          )}

          <DestinationFields layout={layout} exporting={exporting} onPickFolder={() => void pickFolder()} />

          {exporting && (
            <div role="status" className="space-y-1">
              <div className="h-1.5 animate-pulse rounded-full bg-accent" />
              <p className="text-sm text-text-secondary">{run.progress || t('export.exporting')}</p>
            </div>
          )}
          {run.error && (
            <p role="alert" data-testid="export-error" className="text-sm text-status-red">
              {run.error}
            </p>
          )}
        </div>

        <ExportFooter
          layout={layout}
          exporting={exporting}
          canExport={!(exporting || fileIds.length === 0 || !destination || checks.length > 0)}
          onCancel={run.cancelOrClose}
          onExport={() => void runExport()}
        />
      </div>
    </div>
  );

  return createPortal(dialog, document.body);
}
