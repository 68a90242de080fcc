// The files that the shell reads from the data folder.
import { mkdirSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

export const FILES = {
  port: '.port',
  token: '.session_token',
  serverPid: '.server.pid',
  llamaPid: '.llama-server.pid',
  grandchildPid: '.reference-grandchild.pid',
  startupFailure: '.startup-failure.json',
};

// Renamed into place so the shell never reads a half-written file.
export function writeAtomic(dir, name, text, mode = 0o644) {
  mkdirSync(dir, { recursive: true });
  const tmp = join(dir, `${name}.tmp-${process.pid}`);
  writeFileSync(tmp, text, { mode });
  renameSync(tmp, join(dir, name));
}

export function startupFailureReport({ instanceId, cause, port, occupant }) {
  // Key order as the shell documents it; the occupant is written as {pid, name} or null.
  return JSON.stringify({
    instanceId,
    cause,
    port,
    occupant: occupant ? { pid: occupant.pid, name: occupant.name } : null,
  });
}

export function writeStartupFailure(dir, report) {
  writeAtomic(dir, FILES.startupFailure, startupFailureReport(report));
}
