import clsx from 'clsx';
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useModalLayer } from '../../components/ModalLayer';
import { useTranslation } from 'react-i18next';
import { apiJson } from '../../api/client';
import { errorWords } from '../../api/errorText';
import { LONG_REQUEST_TIME_LIMIT_MS, requestJson } from '../../api/request';
import { chooseFolder, nativeErrorMessage, showHostMessage } from '../../shell/nativeDialog';
import {
  DEFAULT_LAYOUT,
  EVENT_SEPARATORS,
  FAVORITE_KEY,
  SEPARATOR_PIECES,
  TEMPLATE_TOKENS,
  builtNamesError,
  builtPathError,
  LABEL_MAX_CHARS,
  limitLabel,
  dateSourceExample,
  dateValid,
  effectiveTemplate,
  exportBody,
  exportOutcome,
  fileLabel,
  fixedDateOf,
  initialPreset,
  insertPart,
  labelsError,
  movePart,
  presetsFor,
  previewLines,
  queryLabel,
  readFavorite,
  removePart,
  rewriteSeparators,
  sequenceStartOf,
  splitTemplate,
  templateError,
  toLabelSuggestions,
  usedLabels,
  type DateOrder,
  type DateSource,
  type EventSeparator,
  type ExportFile,
  type ExportPreset,
  type ExportSource,
  type LabelSuggestions,
  type NamingSettings,
} from './naming';

/** What carries over from one opening to the next when the holder mounts a new dialog per opening. */
export interface ExportDialogMemory {
  state: CarriedSettings | null;
}

interface CarriedSettings {
  preset: ExportPreset;
  destination: string;
  convertToJpeg: boolean;
  customTemplate: string;
  separator: EventSeparator;
  startText: string;
  dateOrder: DateOrder;
  customDateSource: DateSource;
  layoutSaved: boolean;
}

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

const PRESET_KEYS: Record<ExportPreset, { label: string; hint: string }> = {
  'event-sequence': { label: 'export.preset.eventSequence', hint: 'export.preset.eventSequenceHint' },
  'date-sequence': { label: 'export.preset.dateSequence', hint: 'export.preset.dateHint' },
  'profile-date-sequence': { label: 'export.preset.profileDateSequence', hint: 'export.preset.profileDateHint' },
  custom: { label: 'export.preset.custom', hint: 'export.preset.customHint' },
  'original-filenames': { label: 'export.preset.original', hint: 'export.preset.originalHint' },
  'by-device-month': { label: 'export.preset.deviceMonth', hint: 'export.preset.deviceMonthHint' },
  'by-media-type': { label: 'export.preset.mediaType', hint: 'export.preset.mediaTypeHint' },
};

const SEPARATOR_KEYS: Record<EventSeparator, string> = { _: 'export.separatorUnderscore', '-': 'export.separatorDash', ' ': 'export.separatorSpace' };
const DATE_ORDER_KEYS: Record<DateOrder, string> = { ymd: 'export.profileDateOrderYmd', mdy: 'export.profileDateOrderMdy', dmy: 'export.profileDateOrderDmy' };

const isAbort = (e: unknown) => e instanceof DOMException && e.name === 'AbortError';

/** Copies chosen library files into a folder, under names from one of the presets. */
export function LibraryExportDialog({ open, source, fileIds, files, profileName = '', searchQuery = '', onClose, onExported, memory }: LibraryExportDialogProps) {
  const { t } = useTranslation('library');
  // The favourite is read once per dialog: at its first opening.
  const [initial] = useState<CarriedSettings>(() => {
    if (memory?.state) return memory.state;
    const favorite = readFavorite();
    const fav = favorite.layout;
    return {
      preset: initialPreset(source, fav.preset),
      destination: '',
      convertToJpeg: fav.convertToJpeg,
      customTemplate: effectiveTemplate(fav.customTemplate),
      separator: fav.eventSeparator,
      startText: String(fav.eventSequenceStart),
      dateOrder: fav.profileDateOrder,
      customDateSource: fav.customDateSource,
      layoutSaved: favorite.stored,
    };
  });

  const [preset, setPreset] = useState<ExportPreset>(initial.preset);
  const [destination, setDestination] = useState(initial.destination);
  const [convertToJpeg, setConvertToJpeg] = useState(initial.convertToJpeg);
  const [customTemplate, setCustomTemplate] = useState(initial.customTemplate);
  const [templateText, setTemplateText] = useState(initial.customTemplate);
  const [selectedPart, setSelectedPart] = useState<number | null>(null);
  const [year, setYear] = useState('');
  const [month, setMonth] = useState('');
  const [day, setDay] = useState('');
  const [who, setWho] = useState('');
  const [what, setWhat] = useState('');
  const [where, setWhere] = useState('');
  const [customDateSource, setCustomDateSource] = useState<DateSource>(initial.customDateSource);
  const [separator, setSeparator] = useState<EventSeparator>(initial.separator);
  const [startText, setStartText] = useState(initial.startText);
  const [dateOrder, setDateOrder] = useState<DateOrder>(initial.dateOrder);
  const [suggestions, setSuggestions] = useState<LabelSuggestions['candidates']>([]);
  const [exporting, setExporting] = useState(false);
  const [error, setError] = useState('');
  const [progress, setProgress] = useState('');
  const [layoutSaved, setLayoutSaved] = useState(initial.layoutSaved);
  const [savedNote, setSavedNote] = useState(false);
  const [resetNote, setResetNote] = useState(false);
  const [dragFrom, setDragFrom] = useState<number | null>(null);

  useEffect(() => {
    if (memory) memory.state = { preset, destination, convertToJpeg, customTemplate, separator, startText, dateOrder, customDateSource, layoutSaved };
  }, [memory, preset, destination, convertToJpeg, customTemplate, separator, startText, dateOrder, customDateSource, layoutSaved]);

  const openGeneration = useRef(0);
  const typed = useRef({ who: false, where: false });
  const whatState = useRef({ queryLabel: '', fileLabel: '', value: '' });
  whatState.current.value = what;
  const abortRef = useRef<AbortController | null>(null);

  // Leaving the view leaves nothing running.
  useEffect(
    () => () => {
      openGeneration.current += 1;
      abortRef.current?.abort();
    },
    [],
  );

  // Each opening takes the date and the labels afresh; the layout carries over.
  useEffect(() => {
    if (!open) return;
    openGeneration.current += 1;
    const mine = openGeneration.current;
    const date = fixedDateOf(files[0], Date.now());
    setYear(date.year);
    setMonth(date.month);
    setDay(date.day);
    const fromQuery = limitLabel(queryLabel(searchQuery));
    const fromFile = files[0] ? limitLabel(fileLabel(files[0].filename)) : '';
    whatState.current = { queryLabel: fromQuery, fileLabel: fromFile, value: fromQuery || fromFile };
    typed.current = { who: false, where: false };
    setError('');
    setSuggestions([]);
    setWho('');
    setWhere('');
    setWhat(fromQuery || fromFile);
    if (fileIds.length === 0) return;
    requestJson('/api/library/export/suggest-labels', { method: 'POST', body: JSON.stringify({ fileIds: [...fileIds] }), timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS }).then(
      (answer) => {
        if (mine !== openGeneration.current) return;
        const s = toLabelSuggestions(answer);
        setSuggestions(s.candidates);
        if (s.who && !typed.current.who) setWho(limitLabel(s.who));
        if (s.where && !typed.current.where) setWhere(limitLabel(s.where));
        const w = whatState.current;
        if (s.what && !w.queryLabel && w.value === w.fileLabel) setWhat(limitLabel(s.what));
      },
      (e: unknown) => {
        if (mine !== openGeneration.current) return;
        console.warn('[LibraryExportDialog] export label suggestion failed:', e instanceof Error ? e.message : String(e));
      },
    );
    // Only the opening itself starts this; the files come with it.
  }, [open]);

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

  const labels = { who, what, where };
  const builtError = useMemo(() => builtPathError(files, settings), [files, settings]);
  const customError = preset === 'custom' ? (templateError(customTemplate) ?? builtError) : null;
  const eventError =
    preset === 'event-sequence' ? labelsError(labels) : preset === 'custom' && !customError ? labelsError(labels, { requireOne: false, used: usedLabels(customTemplate) }) : null;
  const usesFixedDate = preset === 'event-sequence' || (preset === 'custom' && customDateSource === 'fixed');
  const dateBad = usesFixedDate && !dateValid({ year, month, day });
  const namesError = useMemo(() => builtNamesError(files, settings), [files, settings]);
  const nameError = customError || eventError || dateBad ? null : namesError;
  const checks = [
    customError ? t(`export.templateError.${customError}`) : null,
    eventError ? t(`export.eventError.${eventError}`) : null,
    dateBad ? t('export.dateError.unsafeCharacter') : null,
    nameError ? t(`export.nameError.${nameError.code}`, { name: nameError.name }) : null,
  ].filter((x): x is string => x !== null);

  const lines = useMemo(() => previewLines(files, settings), [files, settings]);

  const changed = () => {
    setLayoutSaved(false);
    setSavedNote(false);
    setResetNote(false);
  };

  const storeTemplate = (next: string) => {
    setCustomTemplate(next);
    setTemplateText(next);
    changed();
  };

  const cancelOrClose = () => {
    if (abortRef.current) abortRef.current.abort();
    else onClose();
  };
  const cancelRef = useRef(cancelOrClose);
  cancelRef.current = cancelOrClose;

  // Escape cancels a running export, else closes; it never reaches the page below.
  const dialogRef = useRef<HTMLDivElement>(null);
  useModalLayer(dialogRef, { active: open, onEscape: () => cancelRef.current() });

  const pickFolder = async () => {
    try {
      const chosen = await chooseFolder({ title: t('export.chooseFolderTitle') });
      if (typeof chosen === 'string' && chosen !== '') setDestination(chosen);
    } catch (e) {
      await nativeErrorMessage(e, t('export.dialogUnavailable'));
    }
  };

  const runExport = async () => {
    if (fileIds.length === 0 || !destination || exporting || customError || eventError || dateBad || nameError) return;
    const controller = new AbortController();
    abortRef.current = controller;
    setExporting(true);
    setError('');
    setProgress(t('export.progressPreparing', { count: fileIds.length }));
    try {
      const answer = await apiJson('/api/library/export', {
        method: 'POST',
        body: JSON.stringify(exportBody(fileIds, destination, settings, labels)),
        signal: controller.signal,
      });
      setProgress(t('export.progressFinishing'));
      const outcome = exportOutcome(answer);
      try {
        await showHostMessage(t(outcome.key, outcome.values), { title: t('export.completeTitle'), kind: outcome.kind });
      } catch (e) {
        console.warn('[LibraryExportDialog] could not show the export message:', e instanceof Error ? e.message : String(e));
      }
      onExported?.();
      onClose();
    } catch (e) {
      if (controller.signal.aborted || isAbort(e)) setError(t('export.canceled'));
      else {
        console.error('[LibraryPage] export failed:', e);
        const reason = errorWords(e);
        setError(reason === '' ? t('export.failed') : t('export.failedWithReason', { error: reason }));
      }
    } finally {
      abortRef.current = null;
      setExporting(false);
      setProgress('');
    }
  };

  const saveLayout = () => {
    const layout = {
      preset,
      convertToJpeg,
      customTemplate: effectiveTemplate(customTemplate),
      eventSeparator: separator,
      eventSequenceStart: sequenceStartOf(startText),
      profileDateOrder: dateOrder,
      customDateSource,
    };
    try {
      localStorage.setItem(FAVORITE_KEY, JSON.stringify(layout));
    } catch (e) {
      console.warn('[LibraryExportDialog] could not save export favorite:', e instanceof Error ? e.message : String(e));
      return;
    }
    setLayoutSaved(true);
    setSavedNote(true);
    setResetNote(false);
  };

  const resetLayout = () => {
    try {
      localStorage.removeItem(FAVORITE_KEY);
    } catch {
      // nothing stored to remove
    }
    setPreset(DEFAULT_LAYOUT.preset);
    setConvertToJpeg(DEFAULT_LAYOUT.convertToJpeg);
    setCustomTemplate(DEFAULT_LAYOUT.customTemplate);
    setTemplateText(DEFAULT_LAYOUT.customTemplate);
    setSeparator(DEFAULT_LAYOUT.eventSeparator);
    setStartText(String(DEFAULT_LAYOUT.eventSequenceStart));
    setDateOrder(DEFAULT_LAYOUT.profileDateOrder);
    setCustomDateSource(DEFAULT_LAYOUT.customDateSource);
    setSelectedPart(null);
    setLayoutSaved(false);
    setSavedNote(false);
    setResetNote(true);
  };

  if (!open) return null;

  const parts = splitTemplate(customTemplate);
  const partText = (text: string) => (text === ' ' ? t('export.literal.space') : text);
  const input = 'rounded-md border border-border bg-surface px-2 py-1 text-sm text-text-primary disabled:opacity-50';
  const showLabels = preset === 'event-sequence' || preset === 'custom';
  const showDates = preset === 'date-sequence' || preset === 'profile-date-sequence';
  const preview = (
    <div data-testid="export-preview-panel" className="mt-2 space-y-0.5 break-all rounded-md bg-surface-raised px-3 py-2 font-mono text-xs text-text-secondary">
      {lines.map((l) => (
        <p key={l.key}>{t(l.key, { filename: l.filename })}</p>
      ))}
    </div>
  );

  const dialog = (
    <div className="fixed inset-0 z-[80] flex items-center justify-center bg-black/50 p-4" onMouseDown={(e) => e.stopPropagation()} onClick={(e) => e.stopPropagation()}>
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

          <fieldset disabled={exporting} className="space-y-1">
            <legend className="mb-1 text-sm font-medium text-text-primary">{t('export.presetLabel')}</legend>
            {presetsFor(source).map((p) => (
              <label key={p} className="flex items-start gap-2 text-sm">
                <input
                  type="radio"
                  name="export-preset"
                  value={p}
                  checked={preset === p}
                  onChange={() => {
                    setPreset(p);
                    changed();
                  }}
                  className="mt-1"
                />
                <span>
                  <span className="text-text-primary">{t(PRESET_KEYS[p].label)}</span>
                  <span className="block text-xs text-text-tertiary">{t(PRESET_KEYS[p].hint)}</span>
                </span>
              </label>
            ))}
          </fieldset>

          {preset === 'custom' && (
            <div data-testid="export-custom-editor" className="space-y-2 rounded-lg border border-border p-3">
              <div data-testid="export-custom-editor-grid" className="grid gap-2">
                <p className="text-sm font-medium text-text-primary">{t('export.templatePartsLabel')}</p>
                <div className="flex flex-wrap gap-1" data-testid="export-template-parts">
                  {parts.map((part, i) => {
                    const isExt = part.text === '{ext}';
                    return (
                      <span
                        key={`${i}-${part.text}`}
                        role="button"
                        tabIndex={exporting ? -1 : 0}
                        aria-pressed={selectedPart === i}
                        draggable={!exporting}
                        data-testid="export-template-part"
                        onClick={() => !exporting && setSelectedPart(i)}
                        onKeyDown={(e) => {
                          if (exporting || (e.key !== 'Enter' && e.key !== ' ')) return;
                          e.preventDefault();
                          setSelectedPart(i);
                        }}
                        onDragStart={(e) => {
                          // WebKitGTK starts no drag for an element that sets no drag data.
                          e.dataTransfer.setData('text/plain', String(i));
                          e.dataTransfer.effectAllowed = 'move';
                          setDragFrom(i);
                        }}
                        onDragOver={(e) => e.preventDefault()}
                        onDrop={(e) => {
                          e.preventDefault();
                          if (dragFrom === null || dragFrom === i) return;
                          storeTemplate(movePart(customTemplate, dragFrom, i));
                          setSelectedPart(i);
                          setDragFrom(null);
                        }}
                        className={clsx(
                          'inline-flex items-center gap-1 rounded-md border px-1.5 py-0.5 font-mono text-xs',
                          selectedPart === i ? 'border-accent bg-accent-subtle text-accent' : 'border-border text-text-primary',
                        )}
                      >
                        {i > 0 && (
                          <ChipButton label={t('export.moveTemplatePartLeft', { part: partText(part.text) })} disabled={exporting} onClick={() => storeTemplate(movePart(customTemplate, i, i - 1))}>
                            ‹
                          </ChipButton>
                        )}
                        {partText(part.text)}
                        {i < parts.length - 1 && !isExt && (
                          <ChipButton label={t('export.moveTemplatePartRight', { part: partText(part.text) })} disabled={exporting} onClick={() => storeTemplate(movePart(customTemplate, i, i + 1))}>
                            ›
                          </ChipButton>
                        )}
                        {!isExt && parts.length > 1 && (
                          <ChipButton
                            label={t('export.removeTemplatePart', { part: partText(part.text) })}
                            disabled={exporting}
                            onClick={() => {
                              storeTemplate(removePart(customTemplate, i));
                              setSelectedPart(null);
                            }}
                          >
                            x
                          </ChipButton>
                        )}
                      </span>
                    );
                  })}
                </div>
                <p className="text-sm font-medium text-text-primary">{t('export.addTokenLabel')}</p>
                <div className="flex flex-wrap gap-1">
                  {TEMPLATE_TOKENS.map((token) => (
                    <button
                      key={token}
                      type="button"
                      aria-label={t('export.insertToken', { token })}
                      disabled={exporting || token === '{ext}'}
                      onClick={() => {
                        const r = insertPart(customTemplate, selectedPart, token);
                        storeTemplate(r.template);
                        setSelectedPart(r.selected);
                      }}
                      className="rounded-md border border-border px-1.5 py-0.5 font-mono text-xs text-text-secondary hover:bg-surface-raised disabled:opacity-40"
                    >
                      {token}
                    </button>
                  ))}
                </div>
                <p className="text-sm font-medium text-text-primary">{t('export.addSeparatorLabel')}</p>
                <div className="flex flex-wrap gap-1">
                  {SEPARATOR_PIECES.map((piece) => (
                    <button
                      key={piece.key}
                      type="button"
                      aria-label={t('export.insertSeparator', { separator: t(`export.literal.${piece.key}`) })}
                      disabled={exporting}
                      onClick={() => {
                        const r = insertPart(customTemplate, selectedPart, piece.text);
                        storeTemplate(r.template);
                        setSelectedPart(r.selected);
                      }}
                      className="rounded-md border border-border px-1.5 py-0.5 font-mono text-xs text-text-secondary hover:bg-surface-raised disabled:opacity-40"
                    >
                      {t(`export.literal.${piece.key}`)}
                    </button>
                  ))}
                </div>
              </div>
              <input
                id="export-custom-template"
                aria-label={t('export.customTemplateLabel')}
                value={templateText}
                placeholder={t('export.customTemplatePlaceholder')}
                disabled={exporting}
                onChange={(e) => {
                  setTemplateText(e.target.value);
                  setCustomTemplate(e.target.value);
                  setSelectedPart(null);
                  changed();
                }}
                onBlur={() => storeTemplate(effectiveTemplate(templateText))}
                className={clsx(input, 'w-full font-mono')}
              />
            </div>
          )}

          {showLabels && (
            <fieldset disabled={exporting} className="space-y-2 rounded-lg border border-border p-3">
              <legend className="px-1 text-sm font-medium text-text-primary">{t('export.namingDetailsLabel')}</legend>
              {preset === 'custom' && (
                <div className="space-y-1 text-sm">
                  <p className="text-text-primary">{t('export.customDateSourceLabel')}</p>
                  {(['photo', 'fixed'] as const).map((src) => (
                    <label key={src} className="flex items-center gap-2">
                      <input
                        type="radio"
                        name="export-date-source"
                        checked={customDateSource === src}
                        onChange={() => {
                          setCustomDateSource(src);
                          changed();
                        }}
                      />
                      {t(src === 'photo' ? 'export.customDateSourcePhoto' : 'export.customDateSourceFixed')}
                      <span className="font-mono text-xs text-text-tertiary">{dateSourceExample(files, settings, src)}</span>
                    </label>
                  ))}
                </div>
              )}
              <div className="grid grid-cols-3 gap-2">
                <Field label={t('export.yearLabel')}>
                  <input inputMode="numeric" value={year} onChange={(e) => setYear(e.target.value)} className={input} />
                </Field>
                <Field label={t('export.monthLabel')}>
                  <input inputMode="numeric" value={month} onChange={(e) => setMonth(e.target.value)} className={input} />
                </Field>
                <Field label={t('export.dayLabel')}>
                  <input inputMode="numeric" value={day} onChange={(e) => setDay(e.target.value)} className={input} />
                </Field>
                <Field label={t('export.eventWhoLabel')}>
                  <input
                    maxLength={LABEL_MAX_CHARS}
                    value={who}
                    onChange={(e) => {
                      typed.current.who = true;
                      setWho(e.target.value);
                    }}
                    className={input}
                  />
                </Field>
                <Field label={t('export.eventWhatLabel')}>
                  <input maxLength={LABEL_MAX_CHARS} value={what} onChange={(e) => setWhat(e.target.value)} className={input} />
                </Field>
                <Field label={t('export.eventWhereLabel')}>
                  <input
                    maxLength={LABEL_MAX_CHARS}
                    value={where}
                    onChange={(e) => {
                      typed.current.where = true;
                      setWhere(e.target.value);
                    }}
                    className={input}
                  />
                </Field>
              </div>
              {suggestions.length > 0 && (
                <div className="flex flex-wrap items-center gap-1" data-testid="export-label-suggestions">
                  <span className="text-xs text-text-tertiary">{t('export.aiSuggestionsLabel')}</span>
                  {suggestions.slice(0, 4).map((s) => (
                    <button
                      key={s.tag}
                      type="button"
                      title={t('export.aiSuggestionHint', { count: s.fileCount })}
                      onClick={() => setWhat(limitLabel(s.tag))}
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
                  <select
                    value={separator}
                    onChange={(e) => {
                      const next = e.target.value as EventSeparator;
                      setSeparator(next);
                      if (preset === 'custom') storeTemplate(rewriteSeparators(customTemplate, next));
                      changed();
                    }}
                    className={input}
                  >
                    {EVENT_SEPARATORS.map((s) => (
                      <option key={s} value={s}>
                        {t(SEPARATOR_KEYS[s])}
                      </option>
                    ))}
                  </select>
                </Field>
                <Field label={t('export.sequenceStartLabel')}>
                  <input
                    type="number"
                    min={1}
                    value={startText}
                    onChange={(e) => {
                      setStartText(e.target.value);
                      changed();
                    }}
                    className={clsx(input, 'w-24')}
                  />
                </Field>
              </div>
              {preview}
            </fieldset>
          )}

          {showDates && (
            <fieldset disabled={exporting} className="space-y-2 rounded-lg border border-border p-3">
              <legend className="px-1 text-sm font-medium text-text-primary">{t('export.profileDateOrderLabel')}</legend>
              {(['ymd', 'mdy', 'dmy'] as const).map((o) => (
                <label key={o} className="flex items-center gap-2 text-sm text-text-primary">
                  <input
                    type="radio"
                    name="export-date-order"
                    checked={dateOrder === o}
                    onChange={() => {
                      setDateOrder(o);
                      changed();
                    }}
                  />
                  {t(DATE_ORDER_KEYS[o])}
                </label>
              ))}
              <p className="text-xs text-text-tertiary">{preset === 'profile-date-sequence' ? t('export.profileDateHelp', { name: profileName }) : t('export.dateHelp')}</p>
              {preview}
            </fieldset>
          )}

          {checks.length > 0 && (
            <div data-testid="export-checks" className="space-y-0.5 text-sm text-status-red">
              {checks.map((c) => (
                <p key={c}>{c}</p>
              ))}
            </div>
          )}

          <div className="flex flex-wrap items-start gap-4">
            <div className="min-w-0 flex-1 space-y-1">
              <p className="text-sm font-medium text-text-primary">{t('export.destinationLabel')}</p>
              <p data-testid="export-destination" className={clsx('break-all text-sm', destination ? 'text-text-secondary' : 'text-accent')}>
                {destination || t('export.destinationEmpty')}
              </p>
              <button type="button" disabled={exporting} onClick={() => void pickFolder()} className="rounded-md border border-border px-2.5 py-1 text-sm text-text-primary hover:bg-surface-raised disabled:opacity-50">
                {t('export.chooseFolder')}
              </button>
            </div>
            <label className="flex max-w-xs items-start gap-2 text-sm">
              <input
                type="checkbox"
                disabled={exporting}
                checked={convertToJpeg}
                onChange={(e) => {
                  setConvertToJpeg(e.target.checked);
                  changed();
                }}
                className="mt-1"
              />
              <span>
                <span className="text-text-primary">{t('export.convertToJpeg')}</span>
                <span className="block text-xs text-text-tertiary">{t('export.convertToJpegHint')}</span>
              </span>
            </label>
          </div>

          {exporting && (
            <div role="status" className="space-y-1">
              <div className="h-1.5 animate-pulse rounded-full bg-accent" />
              <p className="text-sm text-text-secondary">{progress || t('export.exporting')}</p>
            </div>
          )}
          {error && (
            <p role="alert" data-testid="export-error" className="text-sm text-status-red">
              {error}
            </p>
          )}
        </div>

        <div className="flex flex-wrap items-center gap-2 border-t border-border px-5 py-3">
          <span data-testid="export-layout-status" className={clsx('text-xs', layoutSaved ? 'text-status-green' : 'text-text-tertiary')}>
            {layoutSaved ? t('export.layoutStatusSaved') : t('export.layoutStatusDefault')}
          </span>
          <button type="button" disabled={exporting} onClick={saveLayout} className="rounded-md px-2 py-1 text-xs text-text-secondary hover:bg-surface-raised disabled:opacity-50">
            {savedNote ? t('export.favoriteSaved') : t('export.saveAsDefault')}
          </button>
          <button type="button" disabled={exporting} onClick={resetLayout} className="rounded-md px-2 py-1 text-xs text-text-secondary hover:bg-surface-raised disabled:opacity-50">
            {resetNote ? t('export.layoutReset') : t('export.resetLayout')}
          </button>
          <span className="flex-1" />
          <button type="button" onClick={cancelOrClose} className="rounded-md border border-border px-3 py-1.5 text-sm text-text-primary hover:bg-surface-raised">
            {exporting ? t('export.cancelExport') : t('export.cancel')}
          </button>
          <button
            type="button"
            data-testid="export-submit"
            disabled={exporting || fileIds.length === 0 || !destination || checks.length > 0}
            onClick={() => void runExport()}
            className="rounded-md bg-accent px-3 py-1.5 text-sm font-semibold text-white hover:bg-accent-hover disabled:opacity-50"
          >
            {exporting ? t('export.exporting') : t('export.action')}
          </button>
        </div>
      </div>
    </div>
  );

  return createPortal(dialog, document.body);
}

function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="flex flex-col gap-0.5 text-xs text-text-secondary">
      {label}
      {children}
    </label>
  );
}

function ChipButton({ label, disabled, onClick, children }: { label: string; disabled: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      aria-label={label}
      disabled={disabled}
      onClick={(e) => {
        e.stopPropagation();
        onClick();
      }}
      className="px-0.5 text-text-tertiary hover:text-text-primary disabled:opacity-40"
    >
      {children}
    </button>
  );
}
