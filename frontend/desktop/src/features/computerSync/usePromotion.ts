// Promoting a Backup Copy to Primary, and confirming it once the other computer has paused.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { confirmPromotion, promote } from './actions';
import { messageOf } from './panelText';

export function usePromotion(firstPeer: string | null, setAwaiting: (v: boolean) => void, reload: () => void) {
  const { t } = useTranslation('devices');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [blocked, setBlocked] = useState<{ needFiles: number; needBytes: number } | null>(null);
  const mounted = useRef(true);
  useEffect(
    () => () => {
      mounted.current = false;
    },
    [],
  );

  const makePrimary = async () => {
    setError(null);
    setBlocked(null);
    setBusy(true);
    try {
      const out = await promote();
      if (out.kind === 'stillSyncing') setBlocked({ needFiles: out.needFiles, needBytes: out.needBytes });
      else if (out.kind === 'failed') setError(out.error ?? t('settings:d2dRole.promote.failed'));
      else {
        if (out.paused) setAwaiting(true);
        reload();
      }
    } catch (e) {
      console.warn('[DevicesPage] promote failed:', messageOf(e));
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  const confirm = async () => {
    if (firstPeer === null) return;
    setError(null);
    setBusy(true);
    try {
      const out = await confirmPromotion(firstPeer);
      if (!out.resumed) setError(out.error ?? t('settings:d2dRole.promote.stillNeedsOtherComputer'));
      else {
        setAwaiting(false);
        reload();
      }
    } catch (e) {
      console.warn('[DevicesPage] confirm promotion failed:', messageOf(e));
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  return { busy, error, blocked, makePrimary, confirm };
}
