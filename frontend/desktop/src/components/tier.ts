import { useCallback, useEffect, useRef, useState } from 'react';
import { requestJson } from '../api/request';
import { useLatest } from '../api/useRequest';
import { useServerEventHandler } from '../api/events';
import { isPlainObject } from '../api/records';

export type Tier = 'basic' | 'standard' | 'advanced';

export interface TierCapabilities {
  photoSearch: boolean;
  peopleClustering: boolean;
  smartCollections: 'enriched' | 'basic';
  ocrSearch: boolean;
  aiCaptions: boolean;
  aiChat: boolean;
}

export interface TierAnswer {
  tier: Tier;
  capabilities: TierCapabilities | undefined;
  t2: { available: boolean; modelsTotal: number };
  t3: { enabled: boolean; ollamaInstalled: boolean; modelDownloaded: boolean; modelLoaded: boolean };
}

export function isTier(v: unknown): v is Tier {
  return v === 'basic' || v === 'standard' || v === 'advanced';
}

/** What the tier allows when the server names no capabilities. */
export function capabilitiesForTier(tier: Tier): TierCapabilities {
  const above = tier !== 'basic';
  return {
    photoSearch: above,
    peopleClustering: above,
    smartCollections: above ? 'enriched' : 'basic',
    ocrSearch: false,
    aiCaptions: tier === 'advanced',
    aiChat: tier === 'advanced',
  };
}

function toCapabilities(v: unknown, tier: Tier): TierCapabilities | undefined {
  if (!isPlainObject(v)) return undefined;
  const implied = capabilitiesForTier(tier);
  const flag = (k: keyof Omit<TierCapabilities, 'smartCollections'>) => (typeof v[k] === 'boolean' ? (v[k] as boolean) : implied[k]);
  return {
    photoSearch: flag('photoSearch'),
    peopleClustering: flag('peopleClustering'),
    smartCollections:
      v.smartCollections === 'enriched' || v.smartCollections === 'basic' ? v.smartCollections : implied.smartCollections,
    ocrSearch: flag('ocrSearch'),
    aiCaptions: flag('aiCaptions'),
    aiChat: flag('aiChat'),
  };
}

export function toTierAnswer(raw: unknown): TierAnswer {
  const o = isPlainObject(raw) ? raw : {};
  const tier = isTier(o.tier) ? o.tier : 'basic';
  const t2 = isPlainObject(o.t2) ? o.t2 : {};
  const t3 = isPlainObject(o.t3) ? o.t3 : {};
  return {
    tier,
    capabilities: toCapabilities(o.capabilities, tier),
    t2: {
      available: t2.available === true,
      modelsTotal: Number.isSafeInteger(t2.modelsTotal) && (t2.modelsTotal as number) >= 0 ? (t2.modelsTotal as number) : 0,
    },
    t3: {
      enabled: t3.enabled === true,
      ollamaInstalled: t3.ollamaInstalled === true,
      modelDownloaded: t3.modelDownloaded === true,
      modelLoaded: t3.modelLoaded === true,
    },
  };
}

export interface UseTier {
  tier: Tier;
  data: TierAnswer | null;
  isLoading: boolean;
  isRefreshing: boolean;
  /** Why the last read failed; null once one answered. A failed read says nothing about the models. */
  error: string | null;
  refetch: () => Promise<void>;
}

/** The server's AI tier, fetched on mount and again on every `tier:changed`. */
export function useTier(): UseTier {
  const [data, setData] = useState<TierAnswer | null>(null);
  const [isLoading, setLoading] = useState(true);
  const [isRefreshing, setRefreshing] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const tierRead = useLatest('[useTier] /api/tier fetch failed:');
  const asked = useRef(false);

  const refetch = useCallback(async () => {
    if (asked.current) setRefreshing(true);
    asked.current = true;
    const applied = await tierRead.run(async (signal) => toTierAnswer(await requestJson('/api/tier', { signal })), {
      ok: (answer) => {
        setData(answer);
        setError(null);
      },
      fail: setError,
    });
    if (!applied) return;
    setLoading(false);
    setRefreshing(false);
  }, [tierRead]);

  useEffect(() => {
    void refetch();
  }, [refetch]);

  useServerEventHandler('tier:changed', () => void refetch());

  return { tier: data?.tier ?? 'basic', data, isLoading, isRefreshing, error, refetch };
}
