import { useEffect, useRef, useState, type FormEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { useCopyFeedback } from '../../components/useCopyFeedback';
import { useInterfaceLocale } from '../../i18n/locale';
import type { TFunction } from 'i18next';
import clsx from 'clsx';
import { ChevronDown } from 'lucide-react';
import { nativeConfirm, nativeErrorMessage } from '../../shell/nativeDialog';
import {
  addComputer,
  confirmPromotion,
  promote,
  removeComputer,
  rescanFolder,
  resumeComputerSync,
  roleActionPath,
  runRoleAction,
  type RoleAction,
} from './actions';
import { LocalChangesBox } from './LocalChangesBox';
import {
  checkNewPeerId,
  DISPLAY_DOT,
  folderDetail,
  folderSyncDisplay,
  formatPeerId,
  peerInTrouble,
  RESCAN_REREAD_MS,
  toComputerSyncStatus,
  type ComputerSyncStatus,
  type DesktopSyncPeer,
  type EngineState,
  type FolderDisplay,
} from './model';
import { DEVICES_PANEL, type ComputerSyncTexts, type ComputerSyncVariant, type PanelText } from './variants';

// The engine comes from Debian's archive; the sync server finds it on the PATH.
export const SYNC_ENGINE_INSTALL_COMMAND = 'sudo apt install syncthing';
export const SERVER_LOG_PATH = '~/.local/share/com.marwend.tovrinsyncai/logs/tovrin-sync-server.log';


// Namespaces the panel's keys come from; keys carry their namespace.
const PANEL_NAMESPACES = ['devices', 'common', 'settings'];

function usePanelT() {
  return useTranslation(PANEL_NAMESPACES).t;
}

const say = (t: TFunction, text: PanelText) => (typeof text === 'string' ? t(text) : text.fixed);

const ENGINE_DOT: Record<EngineState, string> = {
  online: 'bg-status-green',
  starting: 'bg-status-yellow animate-pulse',
  error: 'bg-status-red',
  offline: 'bg-status-grey',
  not_installed: 'bg-status-grey',
  unknown: 'bg-status-grey',
};

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

const EMPTY_STATUS = toComputerSyncStatus({});

export interface ComputerSyncProps {
  /** The last status read; null before the first answer. */
  status: ComputerSyncStatus | null;
  /** Reads the status again at once. */
  reload(): void;
  /** Texts and boxes; the devices page's form when absent. */
  variant?: ComputerSyncVariant;
}

/** The computers section of the devices page: a heading and the collapsible panel. */
export function ComputerSyncSection(props: ComputerSyncProps) {
  const { t } = useTranslation('devices');
  return (
    <section data-testid="devices-computers-section" className="space-y-3">
      <h2 className="text-lg font-semibold text-text-primary">{t('desktopSync.sectionTitle')}</h2>
      <ComputerSyncPanel {...props} />
    </section>
  );
}

/** Collapsible computer sync panel, closed at first. */
export function ComputerSyncPanel({ status, reload, variant = DEVICES_PANEL }: ComputerSyncProps) {
  const t = usePanelT();
  const { texts } = variant;
  const [open, setOpen] = useState(false);
  return (
    <div id="computer-sync" className="rounded-lg border border-border bg-surface">
      <button
        type="button"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        className="flex w-full items-center justify-between px-4 py-3 text-left font-medium"
        data-testid="computer-sync-toggle"
      >
        <span>
          {t(texts.title)}
          {texts.optional !== null && (
            <span className="ml-2 text-xs font-normal text-text-secondary" data-testid="computer-sync-optional">
              {t(texts.optional)}
            </span>
          )}
        </span>
        <ChevronDown className={clsx('h-4 w-4 transition-transform', open && 'rotate-180')} aria-hidden />
      </button>
      {/* Kept mounted while closed: inputs, errors and a pending promotion outlive a collapse. */}
      <div hidden={!open}>
        <ComputerSyncBody status={status ?? EMPTY_STATUS} reload={reload} variant={variant} shown={open} />
      </div>
    </div>
  );
}


function ComputerSyncBody({
  status,
  reload,
  variant,
  shown,
}: {
  status: ComputerSyncStatus;
  reload(): void;
  variant: ComputerSyncVariant;
  /** False while the panel is collapsed: nothing on screen needs polling then. */
  shown: boolean;
}) {
  const t = usePanelT();
  const { texts, logTag } = variant;
  // The reduced form restores whatever the role; the full one resumes on a Primary.
  const restores = variant.postResetAlwaysRestore || status.isBackupCopy;
  const online = status.state === 'online';
  const display = folderSyncDisplay(status.state, status.devices, status.folder);
  const firstPeer = status.devices[0]?.deviceId ?? null;
  const { copied, copy } = useCopyFeedback();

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

  const hasPeers = status.devices.length > 0;
  const roleDescription = status.isBackupCopy
    ? 'devices:desktopSync.role.backupCopyDescription'
    : hasPeers
      ? 'devices:desktopSync.role.primaryDescription'
      : 'devices:desktopSync.role.primaryNoPairsDescription';

  return (
    <div className="space-y-4 border-t border-border px-4 py-4 text-sm" data-testid="computer-sync-panel">
      <p className="text-text-secondary" data-testid="computer-sync-description">
        {t(texts.description)}
      </p>

      <div className="flex items-center gap-2" data-testid="computer-sync-engine">
        <span className={clsx('inline-block h-2.5 w-2.5 rounded-full', ENGINE_DOT[status.state])} aria-hidden />
        <span>{t(texts.engineLabel)}</span>
        <span className="font-medium">{t(texts.engineState[status.state])}</span>
      </div>

      {variant.showRole && (
        <div className="rounded-md border border-border p-3" data-testid="computer-sync-role">
          <div className="flex items-center gap-2">
            <span>{t('devices:desktopSync.role.label')}</span>
            {status.isBackupCopy ? (
              <span className="rounded-full bg-accent-subtle px-2 py-0.5 text-xs text-accent">{t('devices:desktopSync.role.backupCopy')}</span>
            ) : (
              <span className="rounded-full bg-status-green/15 px-2 py-0.5 text-xs text-status-green">{t('devices:desktopSync.role.primary')}</span>
            )}
          </div>
          <p className="mt-1 text-text-secondary">{t(roleDescription)}</p>
          {(status.isBackupCopy || awaitingConfirm) && (
            <PromotionArea
              firstPeer={firstPeer}
              awaiting={awaitingConfirm}
              setAwaiting={setAwaitingConfirm}
              reload={reload}
            />
          )}
        </div>
      )}

      {status.state === 'not_installed' && (
        <div className="rounded-md border border-status-yellow/60 bg-status-yellow/10 p-3" data-testid="computer-sync-not-installed">
          <p>{t(texts.notInstalledHint)}</p>
          <code className="mt-1 block font-mono text-xs">{SYNC_ENGINE_INSTALL_COMMAND}</code>
        </div>
      )}

      {status.state === 'error' && (
        <div className="rounded-md border border-status-red/60 bg-status-red/10 p-3" data-testid="computer-sync-engine-error">
          <p className="font-medium">{status.errorMessage || t(texts.engineErrorTitle)}</p>
          <p className="mt-1">{status.mitigation || t(texts.engineErrorMitigation)}</p>
          <p className="mt-1">
            {t(texts.engineErrorLogPath)} <span className="font-mono text-xs">{SERVER_LOG_PATH}</span>
          </p>
        </div>
      )}

      {status.deviceId !== '' && (
        <div>
          <p className="text-text-secondary">{t(texts.deviceIdLabel)}</p>
          <div className="mt-1 flex items-center gap-2">
            <code className="break-all font-mono text-xs" data-testid="computer-sync-device-id">
              {formatPeerId(status.deviceId)}
            </code>
            <button
              type="button"
              onClick={() => void copy(formatPeerId(status.deviceId))}
              className="shrink-0 rounded-md border border-border px-2 py-0.5 hover:bg-surface-raised"
            >
              {copied ? t(texts.copied) : t(texts.copy)}
            </button>
          </div>
        </div>
      )}

      {status.computerSyncPausedAfterReset && (
        <div className="rounded-md border border-status-yellow/60 bg-status-yellow/10 p-3" data-testid="computer-sync-post-reset">
          <p className="font-medium text-warning-text">{t(texts.postResetTitle)}</p>
          <p className="mt-1">{restores ? t(texts.postResetDescription) : t(texts.postResetDescriptionPrimary)}</p>
          {resumeError !== null && <p className="mt-2 text-status-red">{resumeError}</p>}
          <button
            type="button"
            disabled={!online || resuming}
            onClick={() => void resume()}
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
      )}

      {online && status.pairingConflictUnresolved && (
        <div className="rounded-md border border-status-red/60 bg-status-red/10 p-3" data-testid="computer-sync-conflict">
          <p className="font-medium text-status-red">{t(texts.conflictTitle)}</p>
          <p className="mt-1">{t(texts.conflictDescription)}</p>
          {roleError !== null && <p className="mt-2 text-status-red">{roleError}</p>}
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
                disabled={roleBusy}
                onClick={() => void roleAction(action)}
                className="rounded-md border border-border px-3 py-1 hover:bg-surface-raised disabled:opacity-50"
              >
                {t(key)}
              </button>
            ))}
          </div>
        </div>
      )}

      {online && status.folder !== null && (
        <FolderCard status={status} display={display} texts={texts} scanning={scanning} onRescan={() => void rescan()} />
      )}

      {variant.showLocalChanges && <LocalChangesBox active={shown && status.isBackupCopy && online} />}

      {online && <PairedComputers status={status} display={display} variant={variant} reload={reload} />}
    </div>
  );
}

function FolderCard({
  status,
  display,
  texts,
  scanning,
  onRescan,
}: {
  status: ComputerSyncStatus;
  display: FolderDisplay;
  texts: ComputerSyncTexts;
  scanning: boolean;
  onRescan(): void;
}) {
  const t = usePanelT();
  const locale = useInterfaceLocale();
  const folder = status.folder!;
  const detail = folderDetail(display, texts.folderStatusPrefix);
  return (
    <div className="rounded-md border border-border p-3" data-testid="computer-sync-folder">
      <div className="flex items-center gap-2">
        <span className={clsx('inline-block h-2.5 w-2.5 rounded-full', DISPLAY_DOT[display.status])} aria-hidden />
        <span className="font-medium" data-testid="computer-sync-folder-state">
          {t(`${texts.folderStatusPrefix}state.${display.status}`)}
        </span>
      </div>
      <p className="mt-1 text-text-secondary" data-testid="computer-sync-folder-detail">
        {t(detail.key, detail.values)}
      </p>
      <dl className="mt-3 grid grid-cols-3 gap-2 text-center">
        {(
          [
            [texts.localFiles, folder.localFiles],
            [texts.allDevices, folder.globalFiles],
            [texts.toSync, folder.needFiles],
          ] as const
        ).map(([key, value]) => (
          <div key={key}>
            <dd className="text-lg font-semibold">{value.toLocaleString(locale)}</dd>
            <dt className="text-xs text-text-secondary">{t(key)}</dt>
          </div>
        ))}
      </dl>
      {folder.errors > 0 && <p className="mt-2 text-status-red">{t(texts.syncErrors, { count: folder.errors })}</p>}
      <button
        type="button"
        disabled={scanning}
        onClick={onRescan}
        className="mt-3 w-full rounded-md border border-border px-3 py-1.5 hover:bg-surface-raised disabled:opacity-50"
      >
        {scanning ? t(texts.scanning) : t(texts.rescan)}
      </button>
    </div>
  );
}

/** One paired computer; the status shown is this computer's folder status. */
export function PairedComputerRow({
  peer,
  display,
  onRemove,
  texts = DEVICES_PANEL.texts,
}: {
  peer: DesktopSyncPeer;
  display: FolderDisplay;
  onRemove(): void;
  texts?: ComputerSyncTexts;
}) {
  const t = usePanelT();
  const detail = folderDetail(display, texts.peerPrefix);
  return (
    <li className="flex items-start justify-between gap-3 py-2" data-testid="paired-computer-row">
      <div className="min-w-0">
        <div className="flex items-center gap-2">
          <span className={clsx('inline-block h-2.5 w-2.5 shrink-0 rounded-full', DISPLAY_DOT[display.status])} aria-hidden />
          <span className="truncate font-medium">{peer.name}</span>
          <span className="text-text-secondary" data-testid="paired-computer-state">
            {t(`${texts.peerPrefix}state.${display.status}`)}
          </span>
        </div>
        <p className={clsx('mt-0.5 text-xs', peerInTrouble(peer) ? 'text-status-red' : 'text-text-tertiary')}>
          {t(detail.key, detail.values)}
        </p>
      </div>
      <button
        type="button"
        onClick={onRemove}
        className="shrink-0 rounded-md border border-status-red/60 px-2 py-0.5 text-status-red hover:bg-status-red/10"
      >
        {t(texts.remove)}
      </button>
    </li>
  );
}

function PairedComputers({
  status,
  display,
  variant,
  reload,
}: {
  status: ComputerSyncStatus;
  display: FolderDisplay;
  variant: ComputerSyncVariant;
  reload(): void;
}) {
  const t = usePanelT();
  const { texts, logTag } = variant;
  const [removeError, setRemoveError] = useState<string | null>(null);
  const [idInput, setIdInput] = useState('');
  const [nameInput, setNameInput] = useState('');
  const [adding, setAdding] = useState(false);
  const [addError, setAddError] = useState<string | null>(null);

  const remove = async (peer: DesktopSyncPeer) => {
    let ok: boolean;
    try {
      ok = await nativeConfirm(t(texts.removeConfirm, { name: peer.name }), {
        title: t(texts.removeConfirmTitle),
        okLabel: t(texts.remove),
      });
    } catch (e) {
      await nativeErrorMessage(e, t(texts.removeConfirmFailure));
      return;
    }
    if (!ok) return;
    setRemoveError(null);
    try {
      const failure = await removeComputer(peer.deviceId, say(t, texts.removeFailed));
      if (failure !== null) setRemoveError(failure);
      else reload();
    } catch (e) {
      console.warn(`${logTag} remove computer failed:`, messageOf(e));
    }
  };

  const add = async (event: FormEvent) => {
    event.preventDefault();
    if (adding || idInput.trim() === '') return;
    const check = checkNewPeerId(idInput, status.deviceId);
    if (!check.ok) {
      setAddError(t(check.reason === 'own' ? texts.ownId : texts.invalidId));
      return;
    }
    setAddError(null);
    setAdding(true);
    try {
      const failure = await addComputer(check.deviceId, nameInput.trim() || say(t, texts.defaultName), say(t, texts.addFailed));
      if (failure !== null) setAddError(failure);
      else {
        setIdInput('');
        setNameInput('');
        reload();
      }
    } catch (e) {
      setAddError(messageOf(e));
    } finally {
      setAdding(false);
    }
  };

  return (
    <div className="space-y-2" data-testid="paired-computers">
      <h3 className="font-medium">{t(texts.pairedTitle)}</h3>
      {removeError !== null && (
        <p className="text-status-red" data-testid="paired-computers-error">
          {removeError}
        </p>
      )}
      {status.devices.length === 0 ? (
        <p className="text-text-secondary">{t(texts.pairedEmpty)}</p>
      ) : (
        <ul className="divide-y divide-border">
          {status.devices.map((peer, i) => (
            <PairedComputerRow
              key={`${i}-${peer.deviceId}`}
              peer={peer}
              display={display}
              texts={texts}
              onRemove={() => void remove(peer)}
            />
          ))}
        </ul>
      )}
      <form
        onSubmit={(e) => void add(e)}
        className={clsx('space-y-2 rounded-md border border-border p-3', status.isBackupCopy && 'opacity-60')}
        data-testid="add-computer-form"
      >
        <p className="font-medium">{t(texts.addTitle)}</p>
        {status.isBackupCopy && <p className="text-text-secondary">{t(texts.usuallyFromPrimary)}</p>}
        <input
          value={idInput}
          onChange={(e) => setIdInput(e.target.value)}
          placeholder={t(texts.deviceIdPlaceholder)}
          className="w-full rounded-md border border-border bg-background px-2 py-1 font-mono text-xs"
          data-testid="add-computer-id"
        />
        <input
          value={nameInput}
          onChange={(e) => setNameInput(e.target.value)}
          placeholder={t(texts.namePlaceholder)}
          className="w-full rounded-md border border-border bg-background px-2 py-1"
          data-testid="add-computer-name"
        />
        {addError !== null && (
          <p className="text-status-red" data-testid="add-computer-error">
            {addError}
          </p>
        )}
        <button
          type="submit"
          disabled={adding || idInput.trim() === ''}
          className="rounded-md bg-accent px-3 py-1 text-white hover:bg-accent-hover disabled:opacity-50"
        >
          {adding ? t(texts.adding) : t(texts.add)}
        </button>
      </form>
    </div>
  );
}

/** Promotion of a Backup Copy to Primary, and its confirmation. */
export function PromotionArea({
  firstPeer,
  awaiting,
  setAwaiting,
  reload,
}: {
  firstPeer: string | null;
  awaiting: boolean;
  setAwaiting(v: boolean): void;
  reload(): void;
}) {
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

  if (awaiting) {
    return (
      <div className="mt-3 rounded-md border border-status-yellow/60 bg-status-yellow/10 p-3" data-testid="promotion-awaiting">
        <p className="font-medium text-warning-text">{t('settings:d2dRole.awaitingConfirm.title')}</p>
        <p className="mt-1">{t('settings:d2dRole.awaitingConfirm.description')}</p>
        {error !== null && <p className="mt-2 text-status-red">{error}</p>}
        <button
          type="button"
          disabled={busy}
          onClick={() => void confirm()}
          className="mt-2 rounded-md border border-border px-3 py-1 hover:bg-surface-raised disabled:opacity-50"
        >
          {t('settings:d2dRole.awaitingConfirm.checkAgain')}
        </button>
      </div>
    );
  }
  return (
    <div className="mt-3 space-y-2" data-testid="promotion-area">
      {blocked !== null && (
        <p className="text-warning-text" data-testid="promotion-blocked">
          {t('settings:d2dRole.promote.blocked', { count: blocked.needFiles })}
        </p>
      )}
      {error !== null && (
        <p className="text-status-red" data-testid="promotion-error">
          {error}
        </p>
      )}
      <button
        type="button"
        disabled={busy}
        onClick={() => void makePrimary()}
        className="rounded-md border border-border px-3 py-1 hover:bg-surface-raised disabled:opacity-50"
      >
        {busy ? t('settings:d2dRole.promote.pending') : t('settings:d2dRole.promote.button')}
      </button>
    </div>
  );
}
