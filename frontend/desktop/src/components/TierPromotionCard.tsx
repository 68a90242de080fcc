import clsx from 'clsx';
import { Sparkles } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { Trans, useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';
import { LONG_REQUEST_TIME_LIMIT_MS, requestOk } from '../api/request';
import { SHARED_WORK, useSharedAction } from '../api/sharedAction';
import { hostPlatform, textPlatform, type Platform } from '../platform';
import { nativeConfirm, nativeErrorMessage } from '../shell/nativeDialog';
import { callShell } from '../shell/bridge';
import { confirmModelDownload } from './confirmModelDownload';
import type { TierAnswer } from './tier';

export type PromoBranch = 1 | 2 | 3 | 4 | 5;
export type PromoPlatform = 'darwin' | 'linux' | 'windows' | 'unknown';
const PROMO_PLATFORM: Record<Platform, PromoPlatform> = { macos: 'darwin', linux: 'linux', windows: 'windows' };

export const PROMO_DISMISS_MS = 720 * 3_600_000;
export const OLLAMA_DOWNLOAD_URL = 'https://ollama.com/download';

export function promoDismissKey(branch: 4 | 5): string {
  return `tier.promo.${branch}.dismissed`;
}

/** The first branch that applies; null for no card (dismissal not considered). */
export function promoBranch(data: TierAnswer): PromoBranch | null {
  const { t2, t3 } = data;
  if (t3.enabled && !t3.ollamaInstalled) return 1;
  if (t3.enabled && t3.ollamaInstalled && t3.modelDownloaded && !t3.modelLoaded) return 2;
  if (t3.enabled && t3.ollamaInstalled && !t3.modelDownloaded) return 3;
  if (!t2.available) return 4;
  if (t2.available && !t3.enabled) return 5;
  return null;
}

/** A stored time counts when it is a positive number; it holds for 720 hours. */
export function isPromoDismissed(branch: 4 | 5, now: number = Date.now()): boolean {
  let raw: string | null = null;
  try {
    raw = window.localStorage.getItem(promoDismissKey(branch));
  } catch {
    return false;
  }
  if (raw === null || raw.trim() === '') return false;
  const at = Number(raw);
  if (!Number.isFinite(at) || at <= 0) return false;
  return now - at < PROMO_DISMISS_MS;
}

export function dismissPromo(branch: 4 | 5, now: number = Date.now()): void {
  try {
    window.localStorage.setItem(promoDismissKey(branch), String(now));
  } catch {
    // Storage full or blocked: the card simply shows again next time.
  }
}

/** The server's platform when it named one; without one, the platform the web view runs on (the app's one rule). */
export function promoPlatform(platform: string | undefined, host: () => Platform = hostPlatform): PromoPlatform {
  return PROMO_PLATFORM[textPlatform(platform, host)];
}

export interface TierPromotionCardProps {
  data: TierAnswer | null | undefined;
  platform?: string;
  className?: string;
}

export function TierPromotionCard({ data, platform, className }: TierPromotionCardProps) {
  const { t } = useTranslation('common');
  const navigate = useNavigate();
  const [dismissed, setDismissed] = useState<number | null>(null);
  // One request at a time: a load takes long, and clicks meanwhile would start more. Both are the
  // model's own jobs, so a later card (or the models tab) finds them running and a late failure is said.
  const branch = data ? promoBranch(data) : null;
  // A hidden card shows no failure: it leaves the failure to the panel or the app-wide box.
  const drawn = branch !== null && !((branch === 4 || branch === 5) && (dismissed === branch || isPromoDismissed(branch)));
  const load = useSharedAction(SHARED_WORK.advancedModelLoad, '[TierPromotionCard] load failed:', {
    showsError: true,
    drawn,
    describe: (error) => t('settings:advancedModel.memory.loadFailed', { error }),
  });
  const pull = useSharedAction(SHARED_WORK.advancedModelPull, '[TierPromotionCard] download failed:', {
    showsError: true,
    drawn,
    describe: (error) => t('settings:advancedModel.download.failed', { error }),
  });
  const busy = load.busy || pull.busy;
  const failure = load.error ?? pull.error;
  if (!drawn) return null;

  const plat = promoPlatform(platform);
  const goSettings = () => navigate('/settings?tab=models');
  const dismiss = (b: 4 | 5) => {
    dismissPromo(b);
    setDismissed(b);
  };

  const openOllamaPage = async () => {
    let ok: boolean;
    try {
      ok = await nativeConfirm(t('settings:advancedModel.ollama.internetWarning.body'), {
        title: t('settings:advancedModel.ollama.internetWarning.title'),
        okLabel: t('settings:advancedModel.ollama.internetWarning.confirm'),
      });
    } catch (e) {
      await nativeErrorMessage(e, t('settings:advancedModel.ollama.internetWarning.dialogFailed'));
      return;
    }
    if (!ok) return;
    try {
      await callShell('open_url', { url: OLLAMA_DOWNLOAD_URL });
    } catch (e) {
      await nativeErrorMessage(e, t('settings:advancedModel.ollama.internetWarning.openFailed'));
    }
  };

  const loadNow = () => {
    if (busy) return;
    pull.clearError();
    void load.run(() => requestOk('/api/advanced-model/load', { method: 'POST', timeLimitMs: LONG_REQUEST_TIME_LIMIT_MS }));
  };

  const downloadNow = async () => {
    if (busy) return;
    const ok = await confirmModelDownload(t);
    if (!ok) return;
    load.clearError();
    await pull.run(() => requestOk('/api/advanced-model/ollama-pull', { method: 'POST' }));
  };

  const warning = branch <= 3;
  const button = 'rounded-md px-3 py-1.5 text-sm font-medium';
  const primary = warning
    ? `${button} bg-status-yellow/20 text-warning-text hover:bg-status-yellow/30`
    : `${button} bg-indigo-600 text-white hover:bg-indigo-500`;
  const notNow = (
    <button type="button" className={`${button} text-text-secondary hover:text-text-primary`} onClick={() => dismiss(branch as 4 | 5)}>
      {t('tier.promo.dismiss')}
    </button>
  );

  let icon: ReactNode;
  let title: string;
  let body: ReactNode;
  let actions: ReactNode;
  switch (branch) {
    case 1:
      icon = '⚠';
      title = t('tier.promo.ollamaInstall.title');
      body = (
        <Trans
          t={t}
          i18nKey="tier.promo.ollamaInstall.body"
          values={{ platform: t(`tier.promo.ollamaInstall.platformLabel.${plat}`) }}
          components={{ strong: <strong /> }}
        />
      );
      actions = (
        <>
          <span className="text-sm">
            <button type="button" className="font-medium text-accent underline hover:text-accent-hover" onClick={() => void openOllamaPage()}>
              {t('tier.promo.ollamaInstall.linkText')}
            </button>
            <span data-testid="ollama-install-hint">{plat === 'unknown' ? '' : t(`tier.promo.ollamaInstall.hint.${plat}`)}</span>
          </span>
          <button type="button" className={primary} onClick={goSettings}>
            {t('tier.promo.ollamaInstall.goSettings')}
          </button>
        </>
      );
      break;
    case 2:
      icon = '💡';
      title = t('tier.promo.loadNow.title');
      body = t('tier.promo.loadNow.body');
      actions = (
        <button type="button" className={`${primary} disabled:opacity-50`} disabled={busy} onClick={loadNow}>
          {t('tier.promo.loadNow.cta')}
        </button>
      );
      break;
    case 3:
      icon = '⬇';
      title = t('tier.promo.downloadNow.title');
      body = t('tier.promo.downloadNow.body');
      actions = (
        <button type="button" className={`${primary} disabled:opacity-50`} disabled={busy} onClick={() => void downloadNow()}>
          {t('tier.promo.downloadNow.cta')}
        </button>
      );
      break;
    case 4:
      icon = '✨';
      title = t('tier.promo.standard.title');
      body = t('tier.promo.standard.body');
      actions = (
        <>
          <button type="button" className={primary} onClick={goSettings}>
            {t('tier.promo.standard.cta')}
          </button>
          {notNow}
        </>
      );
      break;
    default:
      icon = <Sparkles size={16} aria-hidden="true" />;
      title = t('tier.promo.advanced.title');
      body = t('tier.promo.advanced.body');
      actions = (
        <>
          <button type="button" className={primary} onClick={goSettings}>
            {t('tier.promo.advanced.cta')}
          </button>
          {notNow}
        </>
      );
  }

  const small = branch === 5;
  return (
    <section
      data-testid="tier-promotion-card"
      data-branch={branch}
      data-size={small ? 'small' : 'normal'}
      className={clsx(
        'flex gap-3 rounded-lg border',
        small ? 'p-3' : 'p-4',
        warning ? 'border-status-yellow/40 bg-status-yellow/10' : 'border-indigo-500/30 bg-indigo-500/10',
        className,
      )}
    >
      <div className={clsx('shrink-0', small ? 'text-base' : 'text-xl')} aria-hidden="true">
        {icon}
      </div>
      <div className="min-w-0 flex-1">
        <h3 className={clsx('font-semibold text-text-primary', small ? 'text-base' : 'text-lg')}>{title}</h3>
        <p className="mt-1 text-sm text-text-secondary">{body}</p>
        <div className="mt-2 flex flex-wrap items-center gap-2">{actions}</div>
        {failure !== null && (
          <p role="alert" className="mt-2 text-sm text-status-red" data-testid="tier-promo-error">
            {failure}
          </p>
        )}
      </div>
    </section>
  );
}
