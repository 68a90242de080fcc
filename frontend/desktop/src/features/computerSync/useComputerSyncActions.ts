// The panel's own actions: resuming after a reset, answering a pairing conflict and
// rescanning the folder; each re-reads the status when it went through.
import { useEffect, useRef, useState } from 'react';
import { rescanFolder, resumeComputerSync, roleActionPath, runRoleAction, type RoleAction } from './actions';
import { RESCAN_REREAD_MS } from './model';
import { messageOf, usePanelT } from './panelText';
import type { ComputerSyncVariant } from './variants';

export function useComputerSyncActions(variant: ComputerSyncVariant, firstPeer: string | null, reload: () => void) {
  const t = usePanelT();
  const { texts, logTag } = variant;
  const [resuming, setResuming] = useState(false);
  const [resumeError, setResumeError] = useState<string | null>(null);
  const [roleBusy, setRoleBusy] = useState(false);
  const [roleError, setRoleError] = useState<string | null>(null);
  const [scanning, setScanning] = useState(false);
  const [awaitingConfirm, setAwaitingConfirm] = useState(false);

  const mounted = useRef(true);
  const rescanTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      mounted.current = false;
      if (rescanTimer.current !== null) clearTimeout(rescanTimer.current);
    },
    [],
  );

  const resume = async () => {
    setResumeError(null);
    setResuming(true);
    try {
      const failure = await resumeComputerSync(t(texts.postResetRestoreFailed));
      if (failure !== null) setResumeError(failure);
      else reload();
    } catch (e) {
      console.warn(`${logTag} resume failed:`, messageOf(e));
    } finally {
      if (mounted.current) setResuming(false);
    }
  };

  const roleAction = async (action: RoleAction) => {
    const path = roleActionPath(action, firstPeer);
    if (path === null) return;
    setRoleError(null);
    setRoleBusy(true);
    try {
      const failure = await runRoleAction(path, t(texts.conflictActionFailed));
      if (failure !== null) setRoleError(failure);
      else reload();
    } catch (e) {
      console.warn(`${logTag} ${action} failed:`, messageOf(e));
    } finally {
      if (mounted.current) setRoleBusy(false);
    }
  };

  const rescan = async () => {
    setScanning(true);
    try {
      await rescanFolder();
    } catch (e) {
      console.warn(`${logTag} rescan failed:`, messageOf(e));
    } finally {
      if (mounted.current) {
        setScanning(false);
        if (rescanTimer.current !== null) clearTimeout(rescanTimer.current);
        rescanTimer.current = setTimeout(reload, RESCAN_REREAD_MS);
      }
    }
  };

  return {
    resuming,
    resumeError,
    resume,
    roleBusy,
    roleError,
    roleAction,
    scanning,
    rescan,
    awaitingConfirm,
    setAwaitingConfirm,
  };
}

export type ComputerSyncActions = ReturnType<typeof useComputerSyncActions>;
