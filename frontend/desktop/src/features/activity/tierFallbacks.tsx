// Minimal stand-ins for the shared tier and city-name pieces; the dashboard
// switches to the shared components once they exist.
import { useCallback, useEffect, useRef, useState } from 'react';
import { apiJson } from '../../api/client';
import { useServerEventHandler } from '../../api/events';
import { isPlainObject } from '../../api/records';

export interface TierData {
  tier: string;
  capabilities?: Record<string, unknown>;
  [k: string]: unknown;
}

export function useTier() {
  const [data, setData] = useState<TierData | null>(null);
  const [isLoading, setLoading] = useState(true);
  const seq = useRef(0);
  const mounted = useRef(true);
  useEffect(
    () => () => {
      mounted.current = false;
    },
    [],
  );
  const refetch = useCallback(async () => {
    const n = ++seq.current;
    try {
      const body = await apiJson('/api/tier');
      if (n === seq.current && mounted.current && isPlainObject(body) && typeof body.tier === 'string') setData(body as TierData);
    } catch (e) {
      if (n === seq.current && mounted.current) console.warn('[useTier] /api/tier fetch failed:', e instanceof Error ? e.message : e);
    } finally {
      if (n === seq.current && mounted.current) setLoading(false);
    }
  }, []);
  useEffect(() => {
    void refetch();
  }, [refetch]);
  useServerEventHandler('tier:changed', () => void refetch());
  return { tier: data?.tier ?? 'basic', data, isLoading, refetch };
}

const LABELS: Record<string, string> = { basic: 'Basic', standard: 'Standard AI', advanced: 'Advanced AI' };

export function TierBadge({ tier }: { tier: string; capabilities?: Record<string, unknown> }) {
  return (
    <span data-tier={tier} className="rounded-full border border-border px-2.5 py-0.5 text-xs text-text-secondary">
      {LABELS[tier] ?? LABELS.basic}
    </span>
  );
}

export function TierPromotionCard(_props: { data: TierData; platform?: string | null }) {
  return null;
}

export function CityNamesNotice() {
  return null;
}
