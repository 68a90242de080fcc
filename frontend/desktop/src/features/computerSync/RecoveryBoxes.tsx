// Notices that ask the user to act: sync paused after a reset, and an unresolved pairing conflict.
import type { ComputerSyncStatus } from './model';
import { usePanelT } from './panelText';
import type { ComputerSyncActions } from './useComputerSyncActions';
import type { ComputerSyncVariant } from './variants';

interface BoxProps {
  status: ComputerSyncStatus;
  variant: ComputerSyncVariant;
  actions: ComputerSyncActions;
}

export function PostResetBox({ status, variant, actions }: BoxProps) {
  const t = usePanelT();
  const { texts } = variant;
  // The reduced form restores whatever the role; the full one resumes on a Primary.
  const restores = variant.postResetAlwaysRestore || status.isBackupCopy;
  const { resuming, resumeError } = actions;
  return (
    <div className="rounded-md border border-status-yellow/60 bg-status-yellow/10 p-3" data-testid="computer-sync-post-reset">
      <p className="font-medium text-warning-text">{t(texts.postResetTitle)}</p>
      <p className="mt-1">{restores ? t(texts.postResetDescription) : t(texts.postResetDescriptionPrimary)}</p>
      {resumeError !== null && <p className="mt-2 text-status-red">{resumeError}</p>}
      <button
        type="button"
        disabled={status.state !== 'online' || resuming}
        onClick={() => void actions.resume()}
        className="mt-2 rounded-md border border-border px-3 py-1 hover:bg-surface-raised disabled:opacity-50"
      >
        {restores
          ? resuming
            ? t(texts.postResetRestoring)
            : t(texts.postResetRestore)
          : resuming
            ? t(texts.postResetResuming)
            : t(texts.postResetResume)}
      </button>
    </div>
  );
}

export function ConflictBox({ variant, actions }: BoxProps) {
  const t = usePanelT();
  const { texts } = variant;
  return (
    <div className="rounded-md border border-status-red/60 bg-status-red/10 p-3" data-testid="computer-sync-conflict">
      <p className="font-medium text-status-red">{t(texts.conflictTitle)}</p>
      <p className="mt-1">{t(texts.conflictDescription)}</p>
      {actions.roleError !== null && <p className="mt-2 text-status-red">{actions.roleError}</p>}
      <div className="mt-2 flex flex-wrap gap-2">
        {(
          [
            ['self-demote', texts.conflictSetToBackupCopy],
            ['keep-primary', texts.conflictKeepAsPrimary],
            ['check-role', texts.conflictCheckNow],
          ] as const
        ).map(([action, key]) => (
          <button
            key={action}
            type="button"
            disabled={actions.roleBusy}
            onClick={() => void actions.roleAction(action)}
            className="rounded-md border border-border px-3 py-1 hover:bg-surface-raised disabled:opacity-50"
          >
            {t(key)}
          </button>
        ))}
      </div>
    </div>
  );
}
