// Downloading the city names for Chinese: the notice that offers it, and its progress.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { requestJson } from '../../api/request';
import { useAction, useLatest } from '../../api/useRequest';
import { cityNamesReady, installCityNames } from '../../components/cityNames';
import { createPoll, type Poll } from '../../components/usePolling';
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
  const download = useAction('[map] name download failed', () => t('nameDownloadError'));

  const readyRead = useLatest('[map] stored city names failed');
  useEffect(() => {
    void readyRead.run((signal) => cityNamesReady(language, signal), { ok: setNamesInstalled });
  }, [language, readyRead]);

  const chinese = language === 'zh-CN' || language === 'zh-TW';
  const namedRows = rows.filter((r) => !r.name.includes('°'));
  const showNameNotice = chinese && !namesInstalled && !busy && (namedRows.length === 0 || namedRows.some((r) => secondary(r) === null));

  const namePoll = useRef<Poll | null>(null);
  useEffect(() => () => namePoll.current?.stop(), []);

  const downloadNames = async () => {
    if (!(await askBeforeOnline(t, t('nameDownloadConfirm'), t('nameDownloadTitle'), 'name'))) return;
    await download.run(
      async () => {
        setProgress({ phase: 'receiving', received: 0, total: null, startedAt: Date.now(), samples: [] });
        let seen = false;
        // Never two progress reads out, each ended before the next is due.
        const poll = createPoll(
          async (signal) => {
            const raw = await requestJson('/api/map/city-names', { signal });
            if (signal.aborted) return;
            const s = toNameStatus(raw);
            if (!s) {
              if (seen) setProgress(null);
              return;
            }
            seen = true;
            const now = Date.now();
            setProgress((p) => ({
              phase: s.phase,
              received: s.received,
              total: s.total ?? p?.total ?? null,
              startedAt: p?.startedAt ?? now,
              samples: [...(p?.samples ?? []), { at: now, received: s.received }],
            }));
          },
          { intervalMs: NAME_POLL_MS, immediate: false },
        );
        namePoll.current?.stop();
        namePoll.current = poll;
        poll.start();
        try {
          const res = await installCityNames();
          if (!res.ok) throw new Error(`API error ${res.status}`);
        } finally {
          poll.stop();
          if (namePoll.current === poll) namePoll.current = null;
          setProgress(null);
        }
      },
      {
        ok: () => {
          setNamesInstalled(true);
          onInstalled();
        },
      },
    );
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

  return { showNameNotice, downloading: download.busy, downloadNames, progressLine, downloadError: download.error };
}

export type CityNamesState = ReturnType<typeof useCityNames>;
