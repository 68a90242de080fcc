// What keeps the export from running, most basic first: a name that could be
// built wrongly is only checked once the template, labels and date are sound.
import { builtNamesError, builtPathError, dateValid, labelsError, templateError, usedLabels, type ExportFile, type NamingSettings } from './naming';

export function exportProblems(files: readonly ExportFile[], s: NamingSettings, deviceNames?: ReadonlyMap<string, string>) {
  const { preset, customTemplate, customDateSource, labels } = s;
  const customError = preset === 'custom' ? (templateError(customTemplate) ?? builtPathError(files, s)) : null;
  const eventError =
    preset === 'event-sequence' ? labelsError(labels) : preset === 'custom' && !customError ? labelsError(labels, { requireOne: false, used: usedLabels(customTemplate) }) : null;
  const usesFixedDate = preset === 'event-sequence' || (preset === 'custom' && customDateSource === 'fixed');
  const dateBad = usesFixedDate && !dateValid(s.fixedDate);
  const nameError = customError || eventError || dateBad ? null : builtNamesError(files, s, deviceNames);
  return { customError, eventError, dateBad, nameError, blocked: !!(customError || eventError || dateBad || nameError) };
}
