// The page's title row and the notices and warning cards above its sections.
import { useTranslation } from 'react-i18next';
import { Check } from 'lucide-react';
import { CityNamesNotice } from '../../components/CityNamesNotice';
import { TierBadge } from '../../components/TierBadge';
import { TierPromotionCard } from '../../components/TierPromotionCard';
import type { useTier } from '../../components/tier';
import { DiscoveryWarningCard } from '../warnings/DiscoveryWarningCard';
import { LibraryIntegrityCard, SourceHealthCards, WatcherRegistrationCards } from '../warnings/FolderWarningCards';
import { OnboardingChecklist } from '../warnings/OnboardingChecklist';
import type { Activity } from './useActivity';

type TierState = ReturnType<typeof useTier>;

export function ActivityHeader({ role, tier }: { role: string; tier: TierState }) {
  const { t } = useTranslation('activity');
  return (
    <header className="flex flex-wrap items-center gap-3">
      <h1 className="text-2xl font-semibold">{t('title')}</h1>
      <div className="ml-auto flex items-center gap-2">
        {role === 'primary' && (
          <span
            className="flex items-center gap-1 rounded-full border border-border px-2.5 py-0.5 text-xs text-text-secondary"
            data-testid="activity-primary-role-chip"
          >
            <Check className="h-3 w-3" aria-hidden="true" />
            {t('desktopSync.primaryNotice.title')} · {t('desktopSync.primaryNotice.compactDescription')}
          </span>
        )}
        {/* A failed tier request says nothing about the tier: no badge is drawn for it. */}
        {!tier.isLoading && tier.data && <TierBadge tier={tier.data.tier} capabilities={tier.data.capabilities} />}
      </div>
    </header>
  );
}

export interface ActivityNoticesProps {
  activity: Activity;
  tier: TierState;
  onboardingComplete: boolean;
  /** The library integrity and discovery warnings too (not on the empty page). */
  allWarnings?: boolean;
}

export function ActivityNotices({ activity: a, tier, onboardingComplete, allWarnings }: ActivityNoticesProps) {
  const { t } = useTranslation('activity');
  const discoveryShown = allWarnings
    ? (a.discovery ?? []).filter((w) => (w.severity === 'blocking' || w.severity === 'warning') && !a.dismissedCodes.has(w.code))
    : [];
  return (
    <>
      <CityNamesNotice />
      {!onboardingComplete && <OnboardingChecklist />}
      {tier.data && <TierPromotionCard data={tier.data} platform={a.platform ?? undefined} />}
      {a.role === 'replica' && (
        <section className="rounded-lg border border-accent/40 bg-accent-subtle p-4" data-testid="backup-copy-notice">
          <h2 className="text-base font-semibold">{t('desktopSync.backupCopyNotice.title')}</h2>
          <p className="mt-1 text-sm text-text-secondary">{t('desktopSync.backupCopyNotice.description')}</p>
        </section>
      )}
      {allWarnings && !a.integrityDismissed && <LibraryIntegrityCard warning={a.integrity} onDismiss={a.dismissIntegrity} />}
      <WatcherRegistrationCards warnings={a.watchers} dismissed={a.watchersDismissed} onDismiss={a.dismissWatcher} />
      <SourceHealthCards warnings={a.sources} dismissed={a.sourcesDismissed} onDismiss={a.dismissSource} />
      {discoveryShown.map((w) => (
        <DiscoveryWarningCard
          key={w.code}
          warning={w}
          platform={a.platform}
          onDismiss={a.dismissCode}
          firewall={w.code === 'FIREWALL_RULE_MISSING' ? a.firewall : undefined}
        />
      ))}
    </>
  );
}
