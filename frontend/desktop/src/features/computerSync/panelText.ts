// Translation and error-text helpers shared by the computer sync panel's parts.
import { useTranslation } from 'react-i18next';
import type { TFunction } from 'i18next';
import type { EngineState } from './model';
import type { PanelText } from './variants';

// The engine comes from Debian's archive; the sync server finds it on the PATH.
export const SYNC_ENGINE_INSTALL_COMMAND = 'sudo apt install syncthing';
export const SERVER_LOG_PATH = '~/.local/share/com.marwend.tovrinsyncai/logs/tovrin-sync-server.log';

// Namespaces the panel's keys come from; keys carry their namespace.
const PANEL_NAMESPACES = ['devices', 'common', 'settings'];

export function usePanelT() {
  return useTranslation(PANEL_NAMESPACES).t;
}

export const say = (t: TFunction, text: PanelText) => (typeof text === 'string' ? t(text) : text.fixed);

export const ENGINE_DOT: Record<EngineState, string> = {
  online: 'bg-status-green',
  starting: 'bg-status-yellow animate-pulse',
  error: 'bg-status-red',
  offline: 'bg-status-grey',
  not_installed: 'bg-status-grey',
  unknown: 'bg-status-grey',
};

export const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));
