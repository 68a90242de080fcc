// Promoting a Backup Copy to Primary, and confirming it once the other computer has paused.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useAction } from '../../api/useRequest';
import { confirmPromotion, promote } from './actions';

export function usePromotion(firstPeer: string | null, setAwaiting: (v: boolean) => void, reload: () => void) {
  const { t } = useTranslation('devices');
  // One of the two at a time; a refusal or a failed request is said in the panel.
  const action = useAction('[DevicesPage] promotion failed:', (error) => t('common:error.actionFailed', { error }));
  const [blocked, setBlocked] = useState<{ needFiles: number; needBytes: number } | null>(null);

  const makePrimary = async () => {
    setBlocked(null);
    await action.run(promote, {
      ok: (out) => {
        if (out.kind === 'stillSyncing') setBlocked({ needFiles: out.needFiles, needBytes: out.needBytes });
        else if (out.kind === 'failed') action.setError(out.error ?? t('settings:d2dRole.promote.failed'));
        else {
          if (out.paused) setAwaiting(true);
          reload();
        }
      },
    });
  };

  const confirm = async () => {
    if (firstPeer === null) return;
    await action.run(() => confirmPromotion(firstPeer), {
      ok: (out) => {
        if (!out.resumed) action.setError(out.error ?? t('settings:d2dRole.promote.stillNeedsOtherComputer'));
        else {
          setAwaiting(false);
          reload();
        }
      },
    });
  };

  return { busy: action.busy, error: action.error, blocked, makePrimary, confirm };
}
