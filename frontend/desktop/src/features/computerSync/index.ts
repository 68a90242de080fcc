export { ComputerSyncPanel, ComputerSyncSection } from './ComputerSyncPanel';
export { PairedComputerRow } from './PairedComputers';
export { PromotionArea } from './PromotionArea';
export { SERVER_LOG_PATH, SYNC_ENGINE_INSTALL_COMMAND } from './panelText';
export type { ComputerSyncProps } from './ComputerSyncPanel';
export { LocalChangesBox } from './LocalChangesBox';
export { ReducedComputerSyncPanel } from './ReducedComputerSyncPanel';
export { DEVICES_PANEL, REDUCED_PANEL, type ComputerSyncTexts, type ComputerSyncVariant } from './variants';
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
