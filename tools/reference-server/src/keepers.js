// Long-lived child processes that stand in for what a real server starts (helpers, llama-server).
import { spawn, spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { FILES, writeAtomic } from './data-files.js';

const KEEPER = fileURLToPath(new URL('./keeper-child.js', import.meta.url));

function startKeeper(role, detached) {
  const child = spawn(process.execPath, [KEEPER, role], { detached, stdio: 'ignore' });
  child.unref();
  return child.pid;
}

// Stays in the server's process group, so only a kill of the whole tree ends it.
export function startGrandchild(appSupport) {
  const pid = startKeeper('grandchild', false);
  writeAtomic(appSupport, FILES.grandchildPid, String(pid));
  return pid;
}

// Its own session, and started through a shell that ends at once, so it is no
// descendant of the server (as a real server may leave it): only the pid file
// lets the shell find and stop it. It calls itself llama-server.
export function startLlamaServer(appSupport) {
  const r = spawnSync(
    '/bin/sh',
    ['-c', 'setsid "$0" "$1" llama-server </dev/null >/dev/null 2>&1 & echo $!', process.execPath, KEEPER],
    { encoding: 'utf8' },
  );
  const pid = Number(r.stdout.trim());
  if (!Number.isInteger(pid) || pid <= 0) throw new Error(`llama-server stand-in did not start: ${r.stderr}`);
  writeAtomic(appSupport, FILES.llamaPid, String(pid));
  return pid;
}

// In the server's group; once the server is gone it takes the server's port
// and keeps it, as a helper that outlives a crashed server may.
export function startPortKeeper(port) {
  const child = spawn(process.execPath, [KEEPER, 'port-keeper', String(port)], { stdio: 'ignore' });
  child.unref();
  return child.pid;
}
