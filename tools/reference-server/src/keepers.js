// Long-lived child processes that stand in for what a real server starts (helpers, llama-server).
import { spawn } from 'node:child_process';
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

// Its own session: it outlives the server, as the pid file is how the shell finds and stops it.
export function startLlamaServer(appSupport) {
  const pid = startKeeper('llama-server', true);
  writeAtomic(appSupport, FILES.llamaPid, String(pid));
  return pid;
}
