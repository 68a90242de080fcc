// Promoting a Backup Copy to Primary, and confirming it once the other computer has paused.
import { useState } from 'react';
import { SHARED_WORK, useSharedAction } from '../../api/sharedAction';
import { useRunEnded } from '../../api/useRunEnded';
import { confirmPromotion, promote } from './actions';
import { Refused, refusalLine } from './refusal';

export function usePromotion(firstPeer: string | null, setAwaiting: (v: boolean) => void, reload: () => void, drawn: boolean) {
  // One of the two at a time; a refusal or a failed request is said in the panel.
  // It outlives the panel: a return finds it running, and a late refusal is said where the user is.
  const [blocked, setBlocked] = useState<{ needFiles: number; needBytes: number } | null>(null);
  const action = useSharedAction(SHARED_WORK.computerSyncPromotion, '[DevicesPage] promotion failed:', {
    drawn,
    onTold: (told) => {
      const out = told.value as Awaited<ReturnType<typeof promote>> | undefined;
      if (out?.kind === 'stillSyncing') setBlocked({ needFiles: out.needFiles, needBytes: out.needBytes });
    },
  });
  const promotedHere = useRunEnded(action.busy, reload);

  const makePrimary = async () => {
    if (action.busy) return;
    setBlocked(null);
    promotedHere();
    await action.run(
      async () => {
        const out = await promote();
        if (out.kind === 'failed') throw new Refused(out.error, { key: 'settings:d2dRole.promote.failed' });
        return out;
      },
      {
        describe: refusalLine,
        tell: (out) => (out.kind === 'stillSyncing' ? { key: 'settings:d2dRole.promote.blocked', values: { count: out.needFiles } } : null),
        ok: (out) => {
          if (out.kind === 'stillSyncing') return;
          if (out.paused) setAwaiting(true);
          reload();
        },
      },
    );
  };

  const confirm = async () => {
    if (firstPeer === null || action.busy) return;
    promotedHere();
    await action.run(
      async () => {
        const out = await confirmPromotion(firstPeer);
        if (!out.resumed) throw new Refused(out.error, { key: 'settings:d2dRole.promote.stillNeedsOtherComputer' });
        return out;
      },
      {
        describe: refusalLine,
        ok: () => {
          setAwaiting(false);
          reload();
        },
      },
    );
  };

  return { busy: action.busy, error: action.error, blocked, makePrimary, confirm };
}
