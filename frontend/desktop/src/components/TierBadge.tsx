import clsx from 'clsx';
import { Sparkles } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';
import { capabilitiesForTier, type Tier, type TierCapabilities } from './tier';
import { withDetail } from '../i18n/punctuation';

const PILL: Record<Tier, string> = {
  basic: 'bg-status-grey/15 text-text-secondary border-status-grey/30',
  standard: 'bg-indigo-500/15 text-indigo-600 dark:text-indigo-300 border-indigo-500/30',
  advanced: 'bg-violet-500/15 text-violet-600 dark:text-violet-300 border-violet-500/30',
};

export interface CapabilityBullet {
  key: keyof TierCapabilities;
  label: string;
  active: boolean;
}

export function capabilityBullets(caps: TierCapabilities): CapabilityBullet[] {
  return [
    { key: 'photoSearch', label: 'tier.capability.photoSearch', active: caps.photoSearch },
    { key: 'peopleClustering', label: 'tier.capability.people', active: caps.peopleClustering },
    {
      key: 'smartCollections',
      label: caps.smartCollections === 'enriched' ? 'tier.capability.enrichedCollections' : 'tier.capability.basicCollections',
      active: true,
    },
    { key: 'ocrSearch', label: 'tier.capability.ocrText', active: caps.ocrSearch },
    { key: 'aiCaptions', label: 'tier.capability.aiCaptions', active: caps.aiCaptions },
    { key: 'aiChat', label: 'tier.capability.aiChat', active: caps.aiChat },
  ];
}

export interface TierBadgeProps {
  tier: Tier;
  capabilities?: TierCapabilities;
  className?: string;
}

export function TierBadge({ tier, capabilities, className }: TierBadgeProps) {
  const { t } = useTranslation('common');
  const navigate = useNavigate();
  const [open, setOpen] = useState(false);
  const wrapper = useRef<HTMLDivElement>(null);
  const bullets = capabilityBullets(capabilities ?? capabilitiesForTier(tier));

  useEffect(() => {
    if (!open) return;
    const close = (e: PointerEvent) => {
      if (wrapper.current && !wrapper.current.contains(e.target as Node)) setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && setOpen(false);
    document.addEventListener('pointerdown', close);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('pointerdown', close);
      document.removeEventListener('keydown', onKey);
    };
  }, [open]);

  const cta = tier === 'basic' ? 'tier.upgrade.standardCta' : tier === 'standard' ? 'tier.upgrade.advancedCta' : null;

  return (
    <div ref={wrapper} className={clsx('relative inline-block shrink-0', className)}>
      <button
        type="button"
        data-tier={tier}
        aria-expanded={open}
        onClick={() => setOpen((v) => !v)}
        className={clsx('inline-flex items-center gap-1 whitespace-nowrap rounded-full border px-2.5 py-0.5 text-sm font-medium', PILL[tier])}
      >
        {tier === 'advanced' && <Sparkles size={12} aria-hidden="true" data-testid="tier-badge-sparkle" />}
        {t(`tier.${tier}.label`)}
      </button>
      {open && (
        <div
          data-testid="tier-badge-panel"
          className="absolute right-0 top-full z-30 mt-2 w-64 rounded-lg border border-border bg-surface-raised p-3 shadow-lg"
        >
          <ul className="flex flex-col gap-1.5">
            {bullets.map((b) => {
              const label = t(b.label);
              const state = b.active ? t('tier.capability.state.active') : t('tier.capability.state.inactive');
              return (
                <li
                  key={b.key}
                  data-bullet={b.key}
                  data-active={b.active ? 'true' : 'false'}
                  aria-label={withDetail(label, state)}
                  className={clsx('flex items-center gap-2 text-sm', b.active ? 'text-text-primary' : 'text-text-tertiary')}
                >
                  <span aria-hidden="true" className={b.active ? 'text-status-green' : ''}>
                    {b.active ? '✓' : '○'}
                  </span>
                  <span aria-hidden="true">{label}</span>
                </li>
              );
            })}
          </ul>
          {cta && (
            <button
              type="button"
              className="mt-3 text-sm font-medium text-accent hover:text-accent-hover"
              onClick={() => {
                setOpen(false);
                navigate('/settings?tab=models');
              }}
            >
              {t(cta)}
            </button>
          )}
        </div>
      )}
    </div>
  );
}
