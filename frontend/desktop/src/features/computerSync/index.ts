export { ComputerSyncPanel, ComputerSyncSection, PairedComputerRow, PromotionArea, SERVER_LOG_PATH } from './ComputerSyncPanel';
export type { ComputerSyncProps } from './ComputerSyncPanel';
export { LocalChangesBox } from './LocalChangesBox';
export { useComputerSyncStatus } from './useComputerSyncStatus';
export {
  checkNewPeerId,
  folderSyncDisplay,
  formatPeerId,
  isValidPeerId,
  toComputerSyncStatus,
  type ComputerSyncStatus,
  type DesktopSyncFolder,
  type DesktopSyncPeer,
  type FolderDisplay,
} from './model';
