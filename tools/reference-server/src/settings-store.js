// The storage and connection choices (sync folder, watched folders, phone sync port, beacon)
// and the LAN-only policy switch, kept in state and persisted in the data folder. Both the
// settings routes and computer sync's status read it, so it stands apart from either.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { writeAtomic } from './data-files.js';

export const SETTINGS_FILE = 'reference-settings.json';
export const DEFAULT_SYNC_PORT = 7826;
export const SYNC_PORT_RANGE = [7826, 7836];

function readStored(appSupport) {
  try {
    const v = JSON.parse(readFileSync(join(appSupport, SETTINGS_FILE), 'utf8'));
    return v && typeof v === 'object' && !Array.isArray(v) ? v : {};
  } catch {
    return {};
  }
}

/** The phone sync port the user chose and saved, which a start listens on; null for the default. */
export function chosenSyncPort(appSupport) {
  const port = readStored(appSupport).selectedPort;
  const [lo, hi] = SYNC_PORT_RANGE;
  return Number.isInteger(port) && port >= lo && port <= hi ? port : null;
}

/** The area's state, made on first use from what the data folder holds. */
export function settingsOf(state) {
  if (state.settingsArea) return state.settingsArea;
  const stored = readStored(state.appSupport);
  const area = {
    mediaRoot: typeof stored.mediaRoot === 'string' ? stored.mediaRoot : state.libraryDir,
    selectedPort: Number.isInteger(stored.selectedPort) ? stored.selectedPort : null,
    beaconEnabled: typeof stored.beaconEnabled === 'boolean' ? stored.beaconEnabled : true,
    sources: Array.isArray(stored.sources)
      ? stored.sources
      : [{ id: 'src-1', type: 'custom', label: 'Camera imports', path: join(state.appSupport, 'Camera imports'), enabled: true }],
    nextId: Number.isInteger(stored.nextId) ? stored.nextId : 2,
    lanPolicyFailed: false,
  };
  // What the port was when this process started; a different choice needs a restart.
  area.portChoiceAtStart = area.selectedPort;
  state.settingsArea = area;
  return area;
}

export function saveSettings(state) {
  const a = settingsOf(state);
  const { mediaRoot, selectedPort, beaconEnabled, sources, nextId } = a;
  writeAtomic(state.appSupport, SETTINGS_FILE, JSON.stringify({ mediaRoot, selectedPort, beaconEnabled, sources, nextId }, null, 2) + '\n');
}

export function beaconEnabled(state) {
  return settingsOf(state).beaconEnabled;
}
