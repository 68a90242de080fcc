// Downloading the city names for Chinese: the notice that offers it, and its progress.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { requestJson } from '../../api/request';
import { SHARED_WORK, useSharedAction } from '../../api/sharedAction';
import { useLatest } from '../../api/useRequest';
import { useRunEnded } from '../../api/useRunEnded';
import { cityNamesReady, installCityNames } from '../../components/cityNames';
import { usePolling } from '../../components/usePolling';
import { askBeforeOnline } from './askBeforeOnline';
import { downloadFigures, toNameStatus, type DownloadProgress } from './model';
import type { PlaceRow } from './placeListModel';

const NAME_POLL_MS = 1_000;

interface CityNamesInput {
  language: string;
  rows: PlaceRow[];
  busy: boolean;
  secondary: (row: PlaceRow) => string | null;
  /** Called once the names are in, to load the places again with them. */
  onInstalled: () => void;
}

export function useCityNames({ language, rows, busy, secondary, onInstalled }: CityNamesInput) {
  const { t } = useTranslation('map');
  const [namesInstalled, setNamesInstalled] = useState(false);
  const [progress, setProgress] = useState<DownloadProgress | null>(null);
  // The download outlives the page: a page opened later finds it running.
  const download = useSharedAction(SHARED_WORK.cityNames, '[map] name download failed', {
    showsError: true,
    describe: () => t('nameDownloadError'),
  });
  const downloading = download.busy;

  // The names are read at open, on a language switch and again when a download ends (this page's or an earlier visit's).
  const namesRead = useLatest('[map] stored city names failed');
  const installed = useRef(onInstalled);
  installed.current = onInstalled;
  const readNames = useCallback(
    (ended: boolean) =>
      void namesRead.run((signal) => cityNamesReady(language, signal), {
        ok: (ready) => {
          setNamesInstalled(ready);
          if (ready && ended) installed.current();
        },
      }),
    [language, namesRead],
  );
  useEffect(() => readNames(false), [readNames]);
  useRunEnded(downloading, () => readNames(true));
  useEffect(() => {
    setProgress(downloading ? { phase: 'receiving', received: 0, total: null, startedAt: Date.now(), samples: [] } : null);
  }, [downloading]);

  // The progress is read while a download runs and this page shows it; never two reads out.
  const seen = useRef(false);
  usePolling(
    async (signal) => {
      const raw = await requestJson('/api/map/city-names', { signal });
      if (signal.aborted || !downloading) return;
      const s = toNameStatus(raw);
      if (!s) {
        if (seen.current) setProgress(null);
        return;
      }
      seen.current = true;
      const now = Date.now();
      setProgress((p) => ({
        phase: s.phase,
        received: s.received,
        total: s.total ?? p?.total ?? null,
        startedAt: p?.startedAt ?? now,
        samples: [...(p?.samples ?? []), { at: now, received: s.received }],
      }));
    },
    downloading ? NAME_POLL_MS : null,
    { immediate: false },
  );

  const chinese = language === 'zh-CN' || language === 'zh-TW';
  const namedRows = rows.filter((r) => !r.name.includes('°'));
  const showNameNotice = chinese && !namesInstalled && !busy && (namedRows.length === 0 || namedRows.some((r) => secondary(r) === null));

  const downloadNames = async () => {
    if (downloading) return;
    if (!(await askBeforeOnline(t, t('nameDownloadConfirm'), t('nameDownloadTitle'), 'name'))) return;
    seen.current = false;
    await download.run(async () => {
      const res = await installCityNames();
      // The server's words, read as any refused request's are.
      if (!res.ok) throw new Error(`API error ${res.status}: ${await res.text().catch(() => '')}`);
    });
  };

  const progressLine = (() => {
    if (!progress) return null;
    const f = downloadFigures(progress, Date.now());
    let text: string;
    if (f.phase === 'reading') text = t('nameDownloadReading');
    else if (f.minutesLeft !== null) text = t('nameDownloadProgressEta', { received: f.receivedMb, total: f.totalMb, percent: f.percent, minutes: f.minutesLeft });
    else if (f.percent !== null) text = t('nameDownloadProgressOf', { received: f.receivedMb, total: f.totalMb, percent: f.percent });
    else if (f.speedMbps !== null) text = t('nameDownloadProgressSpeed', { received: f.receivedMb, speed: f.speedMbps });
    else text = t('nameDownloadProgress', { mb: f.receivedMb });
    return { text, percent: f.percent };
  })();

  return { showNameNotice, downloading, downloadNames, progressLine, downloadError: download.error };
}

export type CityNamesState = ReturnType<typeof useCityNames>;
