// The panel's own actions: resuming after a reset, answering a pairing conflict and
// rescanning the folder; each re-reads the status when it went through.
import { useEffect, useRef, useState } from 'react';
import { useAction } from '../../api/useRequest';
import { rescanFolder, resumeComputerSync, roleActionPath, runRoleAction, type RoleAction } from './actions';
import { RESCAN_REREAD_MS } from './model';
import { usePanelT } from './panelText';
import type { ComputerSyncVariant } from './variants';

/** Work whose refusal comes back as a text: a refusal throws it, to be said where the user acted. */
async function refusedAsError(work: () => Promise<string | null>): Promise<void> {
  const failure = await work();
  if (failure !== null) throw new Error(failure);
}

export function useComputerSyncActions(variant: ComputerSyncVariant, firstPeer: string | null, reload: () => void) {
  const t = usePanelT();
  const { texts, logTag } = variant;
  const resuming = useAction(`${logTag} resume failed:`);
  const role = useAction(`${logTag} role action failed:`);
  const scan = useAction(`${logTag} rescan failed:`);
  const [awaitingConfirm, setAwaitingConfirm] = useState(false);

  const rescanTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (rescanTimer.current !== null) clearTimeout(rescanTimer.current);
    },
    [],
  );

  const resume = () =>
    resuming.run(() => refusedAsError(() => resumeComputerSync(t(texts.postResetRestoreFailed))), { ok: reload });

  const roleAction = async (action: RoleAction) => {
    const path = roleActionPath(action, firstPeer);
    if (path === null) return;
    await role.run(() => refusedAsError(() => runRoleAction(path, t(texts.conflictActionFailed))), { ok: reload });
  };

  const rescan = async () => {
    const done = () => {
      if (rescanTimer.current !== null) clearTimeout(rescanTimer.current);
      rescanTimer.current = setTimeout(reload, RESCAN_REREAD_MS);
    };
    await scan.run(rescanFolder, { ok: done, fail: done });
  };

  return {
    resuming: resuming.busy,
    resumeError: resuming.error,
    resume,
    roleBusy: role.busy,
    roleError: role.error,
    roleAction,
    scanning: scan.busy,
    rescan,
    awaitingConfirm,
    setAwaitingConfirm,
  };
}

export type ComputerSyncActions = ReturnType<typeof useComputerSyncActions>;
