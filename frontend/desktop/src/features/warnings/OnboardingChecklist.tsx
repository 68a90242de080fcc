import { useCallback, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { LONG_REQUEST_TIME_LIMIT_MS, requestJson } from '../../api/request';
import { ApiError } from '../../api/client';
import { errorText } from '../../api/errorText';
import { usePolling } from '../../components/usePolling';
import { useServerEventHandler } from '../../api/events';
import { isPlainObject } from '../../api/records';
import { confirmModelDownload } from '../../components/confirmModelDownload';
import { useAppStore } from '../../stores/appStore';
import { useDevicesStore } from '../../stores/devicesStore';
import { ConnectPhoneQrDialog } from './ConnectPhoneQrDialog';
import { LoadFailed } from '../../components/LoadFailed';
import { useLatest } from '../../api/useRequest';

export const MODELS_POLL_MS = 8_000;

export interface DownloadProgress {
  status: string;
  filename: string;
  index: number;
  total: number;
}

export function toDownloadProgress(v: unknown): DownloadProgress | null {
  if (!isPlainObject(v)) return null;
  const n = (x: unknown) => (typeof x === 'number' && Number.isFinite(x) && x >= 0 ? Math.floor(x) : 0);
  const filename = typeof v.filename === 'string' ? Array.from(v.filename).slice(0, 128).join('') : '';
  return { status: typeof v.status === 'string' ? v.status : '', filename, index: n(v.index), total: n(v.total) };
}

/** Whole percent of a model download, 0..100. */
export function downloadPercent(p: DownloadProgress): number {
  if (p.total <= 0) return 0;
  return Math.min(100, Math.max(0, Math.round(((p.index + 1) / p.total) * 100)));
}

async function modelsPresent(signal?: AbortSignal): Promise<boolean> {
  const body = await requestJson('/api/ingestion/models-status', { signal });
  return isPlainObject(body) && body.allPresent === true;
}

// English only: the checklist is not in the catalogue.
export function OnboardingChecklist() {
  const { t } = useTranslation('settings');
  const complete = useAppStore((s) => s.onboardingComplete);
  const setComplete = useAppStore((s) => s.setOnboardingComplete);
  const hasDevice = useDevicesStore((s) => s.devices.length > 0);
  // An unread phone list is not an empty one: pairing is offered only once the list is known.
  const devicesKnown = useDevicesStore((s) => s.loaded);
  const [paired, setPaired] = useState(false);
  const [modelsReady, setModelsReady] = useState(false);
  const [downloading, setDownloading] = useState(false);
  const [progress, setProgress] = useState<DownloadProgress | null>(null);
  const [failed, setFailed] = useState(false);
  // The server's reason when it refused the download; null when the download itself failed.
  const [refusal, setRefusal] = useState<string | null>(null);
  const [qrOpen, setQrOpen] = useState(false);

  useEffect(() => {
    if (hasDevice) setPaired(true);
  }, [hasDevice]);

  const modelsCheck = useLatest('[OnboardingChecklist] models-status check failed:');
  // An unanswered check is not "not downloaded": the item says the check failed instead of offering a download,
  // and keeps saying so (Try again with it) until a check answers.
  const [checkError, setCheckError] = useState<string | null>(null);
  // Nor is a check still out: the item says it is checking until the first answer.
  const [checked, setChecked] = useState(false);
  const checkModels = useCallback(() => {
    void modelsCheck.run(() => modelsPresent(), {
      ok: (present) => {
        setChecked(true);
        setCheckError(null);
        if (present) setModelsReady(true);
      },
      fail: setCheckError,
    });
  }, [modelsCheck]);
  useEffect(() => checkModels(), [checkModels]);

  usePolling(
    async (signal) => {
      try {
        if (!(await modelsPresent(signal)) || signal.aborted) return;
      } catch (e) {
        console.warn('[OnboardingChecklist] model-status fallback poll failed:', e);
        return;
      }
      setModelsReady(true);
      setFailed(false);
      setDownloading(false);
      setProgress(null);
    },
    downloading ? MODELS_POLL_MS : null,
    { immediate: false },
  );

  useServerEventHandler('device:approved', () => setPaired(true));
  useServerEventHandler('model:download-progress', (payload: unknown) => {
    setDownloading(true);
    setProgress(toDownloadProgress(payload));
  });
  useServerEventHandler('model:download-complete', (payload: unknown) => {
    setDownloading(false);
    setProgress(null);
    const errors = isPlainObject(payload) && typeof payload.errors === 'number' ? payload.errors : 0;
    if (errors === 0) {
      setModelsReady(true);
      setFailed(false);
    } else {
      setRefusal(null);
      setFailed(true);
    }
  });

  const download = async () => {
    const ok = await confirmModelDownload(t);
    if (!ok) return;
    setDownloading(true);
    setFailed(false);
    setRefusal(null);
    try {
      await requestJson('/api/ingestion/download-models', { method: 'POST', timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS });
    } catch (e) {
      // 409: a download already runs; its events and the poll carry on. Judged by the
      // status, so a refusal whose text merely mentions 409 is still said.
      if (e instanceof ApiError && e.status === 409) return;
      console.warn('[OnboardingChecklist] download-models failed:', e);
      setDownloading(false);
      // The server refused or could not be reached: its reason, not the internet's.
      // eslint-disable-next-line no-restricted-syntax -- shown inside onboarding.refused, which says what failed first
      setRefusal(errorText(e));
      setFailed(true);
    }
  };

  if (complete) return null;
  const allDone = paired && modelsReady;

  return (
    <section className="rounded-lg border border-border bg-surface p-4" data-testid="onboarding-checklist">
      <div className="flex items-center justify-between">
        <h2 className="text-base font-semibold">{t('onboarding.title')}</h2>
        <button
          data-destructive={false}
          type="button"
          aria-label={t('onboarding.dismiss')}
          onClick={() => setComplete(true)}
          className="rounded-md px-2 py-0.5 text-sm text-text-secondary hover:bg-surface-raised"
        >
          {t('onboarding.dismiss')}
        </button>
      </div>
      {allDone && <p className="mt-1 text-sm text-status-green">{t('onboarding.allSet')}</p>}
      <ol className="mt-3 space-y-3">
        {(paired || devicesKnown) && (
          <li className="flex gap-3" data-testid="checklist-pair">
            <input type="checkbox" readOnly checked={paired} aria-label={t('onboarding.devicePaired')} className="mt-1" />
            <div>
              <p className={paired ? 'line-through text-text-tertiary' : 'font-medium'}>{t('onboarding.pairTitle')}</p>
              {!paired && (
                <>
                  <p className="text-sm text-text-secondary">
                    {t('onboarding.pairBody')}
                  </p>
                  <button
                    type="button"
                    aria-label={t('onboarding.showQr')}
                    onClick={() => setQrOpen(true)}
                    className="text-sm text-accent hover:underline"
                    data-testid="checklist-show-qr"
                  >
                    {t('onboarding.showQr')}
                  </button>
                </>
              )}
            </div>
          </li>
        )}
        <li className="flex gap-3">
          <input type="checkbox" readOnly checked={modelsReady} aria-label={t('onboarding.modelsReady')} className="mt-1" />
          <div className="min-w-0 flex-1">
            <p className={modelsReady ? 'line-through text-text-tertiary' : 'font-medium'}>{t('onboarding.modelsReady')}</p>
            {!modelsReady && !failed && !downloading && checkError !== null && <LoadFailed error={checkError} onRetry={checkModels} />}
            {!modelsReady && !failed && !downloading && checkError === null && !checked && (
              <p role="status" className="text-sm text-text-secondary" data-testid="checklist-models-checking">
                {t('onboarding.checking')}
              </p>
            )}
            {!modelsReady && !failed && !downloading && checkError === null && checked && (
              <>
                <p className="text-sm text-text-secondary">{t('onboarding.modelsBody')}</p>
                <button
                  type="button"
                  aria-label={t('onboarding.downloadNow')}
                  onClick={() => void download()}
                  className="text-sm text-accent hover:underline"
                >
                  {t('onboarding.downloadNow')}
                </button>
              </>
            )}
            {!modelsReady && downloading && (
              <div className="text-sm text-text-secondary" data-testid="checklist-downloading">
                <p className="flex items-center gap-2">
                  <span className="h-2 w-2 animate-pulse rounded-full bg-accent" />
                  {progress && progress.status === 'downloading'
                    ? t('onboarding.downloading', { filename: progress.filename, index: progress.index + 1, total: progress.total })
                    : t('onboarding.starting')}
                </p>
                {progress && (
                  <div className="mt-1 h-1.5 w-full rounded bg-surface-overlay">
                    <div className="h-1.5 rounded bg-accent" style={{ width: `${downloadPercent(progress)}%` }} />
                  </div>
                )}
              </div>
            )}
            {!modelsReady && failed && !downloading && (
              <>
                <p className="text-sm text-status-red">{refusal === null ? t('onboarding.failed') : t('onboarding.refused', { reason: refusal })}</p>
                <button
                  type="button"
                  aria-label={t('onboarding.retryLabel')}
                  onClick={() => void download()}
                  className="text-sm text-accent hover:underline"
                >
                  {t('onboarding.retry')}
                </button>
              </>
            )}
          </div>
        </li>
      </ol>
      {qrOpen && <ConnectPhoneQrDialog onClose={() => setQrOpen(false)} />}
    </section>
  );
}
