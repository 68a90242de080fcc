// The panel's own actions: resuming after a reset, answering a pairing conflict and
// rescanning the folder; each re-reads the status when it went through.
import { useEffect, useRef, useState } from 'react';
import { SHARED_WORK, useSharedAction } from '../../api/sharedAction';
import { useRunEnded } from '../../api/useRunEnded';
import { rescanFolder, resumeComputerSync, roleActionPath, runRoleAction, type RoleAction } from './actions';
import { RESCAN_REREAD_MS } from './model';
import { refusalLine } from './refusal';
import type { ComputerSyncVariant } from './variants';


/** Whether the box that shows each action's failure is drawn now. */
export interface ActionBoxes {
  resume: boolean;
  role: boolean;
}

export function useComputerSyncActions(variant: ComputerSyncVariant, firstPeer: string | null, reload: () => void, drawn: ActionBoxes) {
  const { texts, logTag } = variant;
  // The actions outlive the panel: a return finds them running, and a late refusal is said where the user is.
  const resuming = useSharedAction(SHARED_WORK.computerSyncResume, `${logTag} resume failed:`, { showsError: true, drawn: drawn.resume });
  const role = useSharedAction(SHARED_WORK.computerSyncRole, `${logTag} role action failed:`, { showsError: true, drawn: drawn.role });
  const scan = useSharedAction(SHARED_WORK.computerSyncRescan, `${logTag} rescan failed:`);
  const [awaitingConfirm, setAwaitingConfirm] = useState(false);

  const rescanTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (rescanTimer.current !== null) clearTimeout(rescanTimer.current);
    },
    [],
  );

  const rereadLater = () => {
    if (rescanTimer.current !== null) clearTimeout(rescanTimer.current);
    rescanTimer.current = setTimeout(reload, RESCAN_REREAD_MS);
  };
  const resumedHere = useRunEnded(resuming.busy, reload);
  const roleHere = useRunEnded(role.busy, reload);
  const scannedHere = useRunEnded(scan.busy, rereadLater);

  const resume = async () => {
    if (resuming.busy) return;
    resumedHere();
    await resuming.run(() => resumeComputerSync({ key: texts.postResetRestoreFailed }), { ok: reload, describe: refusalLine });
  };

  const roleAction = async (action: RoleAction) => {
    const path = roleActionPath(action, firstPeer);
    if (path === null || role.busy) return;
    roleHere();
    await role.run(() => runRoleAction(path, { key: texts.conflictActionFailed }), { ok: reload, describe: refusalLine });
  };

  const rescan = async () => {
    if (scan.busy) return;
    scannedHere();
    await scan.run(rescanFolder, { ok: rereadLater, fail: rereadLater });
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
