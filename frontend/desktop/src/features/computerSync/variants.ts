// The two forms of the computer sync panel: the full one of the devices page and
// the reduced one of the older sync page. They differ in their texts and in
// which boxes they show; requests, validation and re-reads are the same.
import type { EngineState } from './model';

/** A catalogue key (with its namespace), or a fixed text that is never translated. */
export type PanelText = string | { fixed: string };

export interface ComputerSyncTexts {
  title: string;
  /** Shown after the title in the header, when set. */
  optional: string | null;
  description: string;
  engineLabel: string;
  engineState: Record<EngineState, string>;
  notInstalledHint: string;
  engineErrorTitle: string;
  engineErrorMitigation: string;
  engineErrorLogPath: string;
  deviceIdLabel: string;
  copy: string;
  copied: string;
  postResetTitle: string;
  postResetDescription: string;
  postResetDescriptionPrimary: string;
  postResetRestore: string;
  postResetRestoring: string;
  postResetResume: string;
  postResetResuming: string;
  postResetRestoreFailed: string;
  conflictTitle: string;
  conflictDescription: string;
  conflictSetToBackupCopy: string;
  conflictKeepAsPrimary: string;
  conflictCheckNow: string;
  conflictActionFailed: string;
  /** Prefix of the folder card's `state.` and `detail.` keys. */
  folderStatusPrefix: string;
  /** Prefix of the paired rows' `state.` and `detail.` keys. */
  peerPrefix: string;
  localFiles: string;
  allDevices: string;
  toSync: string;
  syncErrors: string;
  rescan: string;
  scanning: string;
  pairedTitle: string;
  pairedEmpty: string;
  remove: string;
  removeConfirm: string;
  removeConfirmTitle: string;
  removeConfirmFailure: string;
  removeFailed: PanelText;
  addTitle: string;
  usuallyFromPrimary: string;
  deviceIdPlaceholder: string;
  namePlaceholder: string;
  invalidId: string;
  ownId: string;
  add: string;
  adding: string;
  addFailed: PanelText;
  defaultName: PanelText;
}

export interface ComputerSyncVariant {
  texts: ComputerSyncTexts;
  /** Role box with the promotion area. */
  showRole: boolean;
  /** Items on a Backup Copy that differ from Primary. */
  showLocalChanges: boolean;
  /** The post-reset box offers the restore whatever the role. */
  postResetAlwaysRestore: boolean;
  /** Start of the panel's console lines. */
  logTag: string;
}

const d = (key: string) => `devices:desktopSync.${key}`;
const c = (key: string) => `common:sync.desktop.${key}`;

export const DEVICES_PANEL: ComputerSyncVariant = {
  showRole: true,
  showLocalChanges: true,
  postResetAlwaysRestore: false,
  logTag: '[DevicesPage]',
  texts: {
    title: d('title'),
    optional: null,
    description: d('description'),
    engineLabel: d('engineLabel'),
    engineState: {
      online: d('state.online'),
      starting: d('state.starting'),
      offline: d('state.offline'),
      not_installed: d('state.notInstalled'),
      error: d('state.error'),
      unknown: d('state.unknown'),
    },
    notInstalledHint: d('notInstalledHint'),
    engineErrorTitle: d('engineError.title'),
    engineErrorMitigation: d('engineError.mitigation'),
    engineErrorLogPath: d('engineError.logPath'),
    deviceIdLabel: d('deviceIdLabel'),
    copy: d('copy'),
    copied: d('copied'),
    postResetTitle: d('postReset.title'),
    postResetDescription: d('postReset.description'),
    postResetDescriptionPrimary: d('postReset.descriptionPrimary'),
    postResetRestore: d('postReset.restore'),
    postResetRestoring: d('postReset.restoring'),
    postResetResume: d('postReset.resume'),
    postResetResuming: d('postReset.resuming'),
    postResetRestoreFailed: d('postReset.restoreFailed'),
    conflictTitle: d('conflict.title'),
    conflictDescription: d('conflict.description'),
    conflictSetToBackupCopy: d('conflict.setToBackupCopy'),
    conflictKeepAsPrimary: d('conflict.keepAsPrimary'),
    conflictCheckNow: d('conflict.checkNow'),
    conflictActionFailed: d('conflict.actionFailed'),
    folderStatusPrefix: d('folder.status.'),
    peerPrefix: d('peer.'),
    localFiles: d('folder.localFiles'),
    allDevices: d('folder.allDevices'),
    toSync: d('folder.toSync'),
    syncErrors: d('folder.syncErrors'),
    rescan: d('folder.rescan'),
    scanning: d('folder.scanning'),
    pairedTitle: d('paired.title'),
    pairedEmpty: d('paired.empty'),
    remove: d('paired.remove'),
    removeConfirm: d('paired.removeConfirm'),
    removeConfirmTitle: d('paired.removeConfirmTitle'),
    removeConfirmFailure: d('paired.removeConfirmFailure'),
    removeFailed: d('fixedRemoveFailed'),
    addTitle: d('paired.addTitle'),
    usuallyFromPrimary: d('paired.usuallyFromPrimary'),
    deviceIdPlaceholder: d('paired.deviceIdPlaceholder'),
    namePlaceholder: d('paired.namePlaceholder'),
    invalidId: d('paired.invalidId'),
    ownId: d('paired.ownId'),
    add: d('paired.add'),
    adding: d('paired.adding'),
    addFailed: d('fixedAddDeviceFailed'),
    defaultName: d('paired.defaultName'),
  },
};

export const REDUCED_PANEL: ComputerSyncVariant = {
  showRole: false,
  showLocalChanges: false,
  postResetAlwaysRestore: true,
  logTag: '[SyncPage]',
  texts: {
    title: c('title'),
    optional: c('optional'),
    description: c('description'),
    engineLabel: c('engine'),
    engineState: {
      online: c('state.online'),
      starting: c('state.starting'),
      offline: c('state.offline'),
      not_installed: c('state.notInstalled'),
      error: c('state.error'),
      // this form has no word of its own for a state it does not know
      unknown: c('state.offline'),
    },
    notInstalledHint: c('installHint'),
    engineErrorTitle: c('engineError.title'),
    engineErrorMitigation: c('engineError.mitigation'),
    engineErrorLogPath: c('engineError.logPath'),
    deviceIdLabel: c('thisDeviceId'),
    copy: 'common:action.copy',
    copied: 'common:action.copied',
    postResetTitle: c('postReset.title'),
    postResetDescription: c('postReset.description'),
    postResetDescriptionPrimary: c('postReset.description'),
    postResetRestore: c('postReset.restore'),
    postResetRestoring: c('postReset.restoring'),
    postResetResume: c('postReset.restore'),
    postResetResuming: c('postReset.restoring'),
    postResetRestoreFailed: c('postReset.restoreFailed'),
    conflictTitle: c('conflict.title'),
    conflictDescription: c('conflict.description'),
    conflictSetToBackupCopy: c('conflict.setToBackupCopy'),
    conflictKeepAsPrimary: c('conflict.keepAsPrimary'),
    conflictCheckNow: c('conflict.checkNow'),
    conflictActionFailed: c('conflict.actionFailed'),
    folderStatusPrefix: c('status.'),
    peerPrefix: c('peer.'),
    localFiles: c('stat.thisMac'),
    allDevices: c('stat.allDevices'),
    toSync: c('stat.toSync'),
    syncErrors: c('syncErrors'),
    rescan: c('rescan'),
    scanning: c('scanning'),
    pairedTitle: c('pairedMacs'),
    pairedEmpty: c('noPaired'),
    remove: c('remove'),
    removeConfirm: c('removeConfirm'),
    removeConfirmTitle: c('removeConfirmTitle'),
    removeConfirmFailure: c('removeConfirmFailure'),
    removeFailed: d('fixedRemoveDeviceFailed'),
    addTitle: c('addMac'),
    usuallyFromPrimary: c('usuallyFromPrimary'),
    deviceIdPlaceholder: c('placeholder.deviceId'),
    namePlaceholder: c('placeholder.name'),
    invalidId: c('invalidId'),
    ownId: c('ownId'),
    add: c('add'),
    adding: c('adding'),
    addFailed: d('fixedAddDeviceFailed'),
    defaultName: { fixed: 'Desktop Device' },
  },
};
