import { useCallback, useEffect, useState } from 'react';
import {
  pruneDismissed,
  readDismissedCodes,
  writeDismissedCodes,
  type DiscoveryWarning,
} from './warnings';

/**
 * The stored discovery dismissals. `received` is null until the page holds a
 * list that came from the server: before that nothing is pruned.
 */
export function useDismissedDiscovery(received: readonly DiscoveryWarning[] | null) {
  const [dismissed, setDismissed] = useState<ReadonlySet<string>>(() => readDismissedCodes());

  useEffect(() => {
    if (received === null) return;
    setDismissed((current) => {
      const next = pruneDismissed(current, received);
      if (next !== current) writeDismissedCodes(next);
      return next;
    });
  }, [received, dismissed]);

  const dismiss = useCallback((code: string) => {
    setDismissed((current) => {
      if (current.has(code)) return current;
      const next = new Set(current);
      next.add(code);
      writeDismissedCodes(next);
      return next;
    });
  }, []);

  return { dismissed, dismiss };
}
