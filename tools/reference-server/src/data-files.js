// The files that the shell reads from the data folder.
import { mkdirSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

export const FILES = {
  port: '.port',
  token: '.session_token',
  serverPid: '.server.pid',
  llamaPid: '.llama-server.pid',
  grandchildPid: '.reference-grandchild.pid',
  startupFailure: '.startup-failure.json',
  failStarts: '.reference-fail-starts',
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

export function writeFailStarts(dir, count) {
  if (count > 0) writeAtomic(dir, FILES.failStarts, String(count));
  else rmSync(join(dir, FILES.failStarts), { force: true });
}

/** Uses up one failing start; true when this start is to fail. */
export function takeFailStart(dir) {
  let count;
  try {
    count = Number(readFileSync(join(dir, FILES.failStarts), 'utf8').trim());
  } catch {
    return false;
  }
  if (!Number.isInteger(count) || count <= 0) {
    writeFailStarts(dir, 0);
    return false;
  }
  writeFailStarts(dir, count - 1);
  return true;
}
