// The date and the who/what/where labels the names are built from. Each opening
// takes them afresh: the date from the first file, "what" from the search or the
// first file's name, then the server's suggestions where the user typed nothing.
import { useEffect, useRef, useState } from 'react';
import { LONG_REQUEST_TIME_LIMIT_MS, requestJson } from '../../api/request';
import { useLatest } from '../../api/useRequest';
import { fileLabel, fixedDateOf, limitLabel, queryLabel, toLabelSuggestions, type ExportFile, type LabelSuggestions } from './naming';

interface LabelArgs {
  open: boolean;
  fileIds: readonly number[];
  files: readonly ExportFile[];
  searchQuery: string;
}

export function useExportLabels({ open, fileIds, files, searchQuery }: LabelArgs) {
  const [year, setYear] = useState('');
  const [month, setMonth] = useState('');
  const [day, setDay] = useState('');
  const [who, setWho] = useState('');
  const [what, setWhat] = useState('');
  const [where, setWhere] = useState('');
  const [suggestions, setSuggestions] = useState<LabelSuggestions['candidates']>([]);

  // Each opening replaces the suggestions still on their way; leaving the view drops them.
  const suggest = useLatest('[LibraryExportDialog] export label suggestion failed:');
  const typed = useRef({ who: false, where: false });
  const whatState = useRef({ queryLabel: '', fileLabel: '', value: '' });
  whatState.current.value = what;

  useEffect(() => {
    if (!open) return;
    suggest.cancel();
    const date = fixedDateOf(files[0], Date.now());
    setYear(date.year);
    setMonth(date.month);
    setDay(date.day);
    const fromQuery = limitLabel(queryLabel(searchQuery));
    const fromFile = files[0] ? limitLabel(fileLabel(files[0].filename)) : '';
    whatState.current = { queryLabel: fromQuery, fileLabel: fromFile, value: fromQuery || fromFile };
    typed.current = { who: false, where: false };
    setSuggestions([]);
    setWho('');
    setWhere('');
    setWhat(fromQuery || fromFile);
    if (fileIds.length === 0) return;
    void suggest.run(
      (signal) =>
        requestJson('/api/library/export/suggest-labels', {
          method: 'POST',
          body: JSON.stringify({ fileIds: [...fileIds] }),
          signal,
          timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS,
        }),
      {
        ok: (answer) => {
          const s = toLabelSuggestions(answer);
          setSuggestions(s.candidates);
          if (s.who && !typed.current.who) setWho(limitLabel(s.who));
          if (s.where && !typed.current.where) setWhere(limitLabel(s.where));
          const w = whatState.current;
          if (s.what && !w.queryLabel && w.value === w.fileLabel) setWhat(limitLabel(s.what));
        },
      },
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only the opening starts this; the files and query come with it
  }, [open]);

  // What the user typed is not replaced by a late suggestion.
  const typedInto = (key: 'who' | 'where', set: (v: string) => void) => (v: string) => {
    typed.current[key] = true;
    set(v);
  };

  return {
    year,
    setYear,
    month,
    setMonth,
    day,
    setDay,
    who,
    typeWho: typedInto('who', setWho),
    what,
    setWhat,
    where,
    typeWhere: typedInto('where', setWhere),
    suggestions,
  };
}

export type ExportLabels = ReturnType<typeof useExportLabels>;
