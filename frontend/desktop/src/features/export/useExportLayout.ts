// The export's layout: the preset, the folder, the custom template and its parts
// editor's selection, the separator, the start number, the date order and source.
// It carries over between openings through `memory` and can be kept as the favourite.
import { useEffect, useState } from 'react';
import { DEFAULT_LAYOUT, FAVORITE_KEY, effectiveTemplate, initialPreset, readFavorite, rewriteSeparators, sequenceStartOf, type DateOrder, type DateSource, type EventSeparator, type ExportPreset, type ExportSource } from './naming';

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

export function useExportLayout(source: ExportSource, memory: ExportDialogMemory | undefined) {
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
  const [customDateSource, setCustomDateSource] = useState<DateSource>(initial.customDateSource);
  const [separator, setSeparator] = useState<EventSeparator>(initial.separator);
  const [startText, setStartText] = useState(initial.startText);
  const [dateOrder, setDateOrder] = useState<DateOrder>(initial.dateOrder);
  const [layoutSaved, setLayoutSaved] = useState(initial.layoutSaved);
  const [savedNote, setSavedNote] = useState(false);
  const [resetNote, setResetNote] = useState(false);

  useEffect(() => {
    if (memory) memory.state = { preset, destination, convertToJpeg, customTemplate, separator, startText, dateOrder, customDateSource, layoutSaved };
  }, [memory, preset, destination, convertToJpeg, customTemplate, separator, startText, dateOrder, customDateSource, layoutSaved]);

  // A changed layout is no longer the saved one.
  const changed = () => {
    setLayoutSaved(false);
    setSavedNote(false);
    setResetNote(false);
  };
  /** Sets a layout value and marks the layout changed. */
  const change =
    <T,>(set: (v: T) => void) =>
    (v: T) => {
      set(v);
      changed();
    };

  const storeTemplate = (next: string) => {
    setCustomTemplate(next);
    setTemplateText(next);
    changed();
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

  return {
    preset,
    choosePreset: change(setPreset),
    destination,
    setDestination,
    convertToJpeg,
    chooseConvertToJpeg: change(setConvertToJpeg),
    customTemplate,
    templateText,
    /** Typing in the template field: the parts follow, the part selection goes. */
    typeTemplate: (text: string) => {
      setTemplateText(text);
      setCustomTemplate(text);
      setSelectedPart(null);
      changed();
    },
    storeTemplate,
    selectedPart,
    setSelectedPart,
    customDateSource,
    chooseDateSource: change(setCustomDateSource),
    separator,
    /** A new separator also rewrites the custom template's separators. */
    chooseSeparator: (next: EventSeparator) => {
      setSeparator(next);
      if (preset === 'custom') storeTemplate(rewriteSeparators(customTemplate, next));
      changed();
    },
    startText,
    typeStart: change(setStartText),
    dateOrder,
    chooseDateOrder: change(setDateOrder),
    layoutSaved,
    savedNote,
    resetNote,
    saveLayout,
    resetLayout,
  };
}

export type ExportLayout = ReturnType<typeof useExportLayout>;
