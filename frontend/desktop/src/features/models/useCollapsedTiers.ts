// Whether the basic and standard sections are folded: the user's choice, remembered,
// or the tier's default. A new tier brings both back to its defaults.
import { useEffect, useRef, useState } from 'react';
import type { Tier, TierAnswer } from '../../components/tier';
import { TIER1_COLLAPSED_KEY, TIER2_COLLAPSED_KEY, defaultCollapsed, readCollapsed, writeCollapsed } from './modelFiles';

export function useCollapsedTiers(tier: Tier, tierData: TierAnswer | null | undefined) {
  const [stored1, setStored1] = useState(() => readCollapsed(TIER1_COLLAPSED_KEY));
  const [stored2, setStored2] = useState(() => readCollapsed(TIER2_COLLAPSED_KEY));
  const rememberedTier = useRef<Tier | null>(null);

  useEffect(() => {
    if (!tierData) return;
    const before = rememberedTier.current;
    rememberedTier.current = tierData.tier;
    if (before !== null && before !== tierData.tier) {
      writeCollapsed(TIER1_COLLAPSED_KEY, null);
      writeCollapsed(TIER2_COLLAPSED_KEY, null);
      setStored1(null);
      setStored2(null);
    }
  }, [tierData]);

  const collapsed1 = stored1 ?? defaultCollapsed(1, tier);
  const collapsed2 = stored2 ?? defaultCollapsed(2, tier);
  const toggle1 = () => {
    writeCollapsed(TIER1_COLLAPSED_KEY, !collapsed1);
    setStored1(!collapsed1);
  };
  const toggle2 = () => {
    writeCollapsed(TIER2_COLLAPSED_KEY, !collapsed2);
    setStored2(!collapsed2);
  };
  return { collapsed1, collapsed2, toggle1, toggle2 };
}
