// A shell that ends without its quit (killed, crashed) leaves no server
// behind, and the next start in the same home gets a healthy server on the
// same port within the start screen's time.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, describe, it } from 'node:test';

import {
  SHELL,
  alive,
  control,
  freePort,
  makeHome,
  processesWithEnv,
  readPid,
  serverTree,
  shellEnv,
  sidecarCopied,
  waitFor,
} from './harness.mjs';

const GUARD = path.join(path.dirname(SHELL), 'tovrin-sync-guard');
// The start screen's rounds: 60, 500 ms apart.
const GATE_MS = 30000;
const homes = [];
const shells = [];

after(() => {
  for (const s of shells) s.child.kill('SIGKILL');
  for (const home of homes) {
    for (const pid of processesWithEnv('HOME', home.root)) process.kill(pid, 'SIGKILL');
  }
});

// `ownGroup`: the shell leads a process group of its own, as a job of a terminal does.
function launch(home, env, { ownGroup = false } = {}) {
  const child = spawn(SHELL, [], {
    env: shellEnv(home, env),
    stdio: ['ignore', 'ignore', 'pipe'],
    detached: ownGroup,
  });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const shell = { child, exited, stderr: () => stderr };
  shells.push(shell);
  return shell;
}

// Sends the signal until the shell dies of it. The web engine's JavaScript
// machine catches SIGSEGV for faults of its own and passes on the first one
// sent from outside (a real fault repeats at once), so a crash is the second.
async function dieOf(shell, signal) {
  let result = null;
  shell.exited.then((r) => (result = r));
  await waitFor(`the shell to die of ${signal}`, () => {
    if (!result) shell.child.kill(signal);
    return result;
  }, { everyMs: 250 });
  return result.signal;
}

function exeOf(pid) {
  try {
    return fs.readlinkSync(`/proc/${pid}/exe`);
  } catch {
    return null;
  }
}

// The shell's server answers on the port: the server that .server.pid names,
// started for this very shell (its instance id ends in the shell's pid). The
// start screen's time counts from the end of the first start's sidecar copy.
async function servedBy(home, port, shell) {
  await sidecarCopied(home.dataDir);
  return waitFor(
    'a healthy server of the new shell',
    async () => {
      const status = await fetch(`http://127.0.0.1:${port}/api/status`).catch(() => null);
      if (!status?.ok) return false;
      const identity = await control(home, 'GET', '/api/desktop/identity');
      const pid = readPid(path.join(home.dataDir, '.server.pid'));
      const shellPid = parseInt(identity.instanceId.split('-').pop(), 16);
      return identity.pid === pid && shellPid === shell.child.pid && identity;
    },
    { timeoutMs: GATE_MS, everyMs: 250 },
  );
}

// A home whose server always takes the same port (so a leftover would block
// the next one), with a grandchild and llama-server.
async function fixedPortHome() {
  const home = makeHome();
  homes.push(home);
  const port = await freePort();
  const env = {
    TOVRIN_REFERENCE_PORT: String(port),
    TOVRIN_REFERENCE_GRANDCHILD: '1',
    TOVRIN_REFERENCE_LLAMA: '1',
  };
  return { home, port, env };
}

describe('a shell that ends without its quit', { timeout: 240000 }, () => {
  for (const signal of ['SIGKILL', 'SIGSEGV']) {
    it(`takes its server tree and llama-server along when it dies of ${signal}`, async () => {
      const { home, port, env } = await fixedPortHome();
      const first = launch(home, env);
      const old = await serverTree(home.dataDir);
      assert.equal(await dieOf(first, signal), signal);
      await waitFor('the old server, its grandchild and llama-server to end', () => !old.some(alive), {
        timeoutMs: 10000,
      }).catch(() => assert.fail(`still running: ${old.filter(alive).join(', ')}`));

      const next = launch(home, env);
      const identity = await servedBy(home, port, next);
      assert.ok(!old.includes(identity.pid));
      next.child.kill('SIGTERM');
      assert.deepEqual(await next.exited, { code: 0, signal: null }, next.stderr());
    });
  }

  // `kill -9 %1` on the app run as a terminal job: the signal goes to the
  // shell's whole process group, and the guard is not in it.
  it('takes its server tree and llama-server along when its whole process group is killed', async () => {
    const { home, env } = await fixedPortHome();
    const first = launch(home, env, { ownGroup: true });
    const old = await serverTree(home.dataDir);
    const guards = processesWithEnv('HOME', home.root).filter((p) => alive(p) && exeOf(p) === GUARD);
    assert.equal(guards.length, 1, 'the shell runs its guard');
    process.kill(-first.child.pid, 'SIGKILL');
    assert.equal((await first.exited).signal, 'SIGKILL');
    await waitFor('the old server, its grandchild and llama-server to end', () => !old.some(alive), {
      timeoutMs: 20000,
    }).catch(() => assert.fail(`still running: ${old.filter(alive).join(', ')}`));
    await waitFor('the guard to end once its work is done', () => !guards.some(alive));
  });

  it('replaces a guard that dies alone, and the new guard ends the tree when the shell dies', async () => {
    const { home, port, env } = await fixedPortHome();
    const first = launch(home, env);
    const identity = await servedBy(home, port, first);
    const old = await serverTree(home.dataDir);
    const guardsOf = () => processesWithEnv('HOME', home.root).filter((p) => alive(p) && exeOf(p) === GUARD);
    // No process shows the instance id on its command line, the guard included.
    for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
      let cmdline = '';
      try {
        cmdline = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      } catch {
        continue;  // gone
      }
      assert.ok(!cmdline.includes(identity.instanceId), `process ${pid} shows the instance id: ${cmdline}`);
    }
    const [guard] = guardsOf();
    assert.ok(guard, 'the shell runs its guard');
    process.kill(guard, 'SIGKILL');
    const [next] = await waitFor('a new guard', () => {
      const now = guardsOf().filter((p) => p !== guard);
      return now.length > 0 && now;
    });
    // The line reaches this test through a pipe, after the new guard may show in /proc.
    const replaced = new RegExp(`the server guard \\(process ${guard}\\) ended \\(signal 9\\); starting a new one`);
    await waitFor("the shell's line about the new guard", () => replaced.test(first.stderr())).catch(() =>
      assert.fail(`no line about the new guard in: ${first.stderr()}`),
    );
    assert.ok(old.every(alive), 'the server runs on');

    assert.equal(await dieOf(first, 'SIGKILL'), 'SIGKILL');
    await waitFor('the new guard to end the server tree and llama-server', () => !old.some(alive), {
      timeoutMs: 10000,
    }).catch(() => assert.fail(`still running: ${old.filter(alive).join(', ')}`));
    await waitFor('the new guard to end', () => !alive(next));
  });

  it('has the next start end what a run left when its guard died with it', async () => {
    const { home, port, env } = await fixedPortHome();
    const first = launch(home, env);
    const old = await serverTree(home.dataDir);
    // As when the whole group is killed at once, or the out-of-memory killer takes both.
    const guards = processesWithEnv('HOME', home.root).filter((p) => exeOf(p) === GUARD);
    assert.equal(guards.length, 1, 'the shell runs its guard');
    for (const pid of [first.child.pid, ...guards]) process.kill(pid, 'SIGKILL');
    await first.exited;
    await waitFor('the guard to end', () => !guards.some(alive));
    assert.ok(old.every(alive), 'nothing has ended the old tree yet');

    const next = launch(home, env);
    const identity = await servedBy(home, port, next);
    assert.ok(!old.includes(identity.pid));
    assert.deepEqual(old.filter(alive), [], 'the old server tree and llama-server are gone');
    const [server] = old;
    assert.match(
      next.stderr(),
      new RegExp(`ending process ${server} left running for this data folder by an earlier run whose shell has ended`),
    );
    next.child.kill('SIGTERM');
    assert.deepEqual(await next.exited, { code: 0, signal: null }, next.stderr());
  });

  it('leaves a server of another data folder alone', async () => {
    const mine = makeHome();
    const theirs = makeHome();
    homes.push(mine, theirs);
    const env = { TOVRIN_REFERENCE_GRANDCHILD: '1' };
    const other = launch(theirs, env);
    const theirTree = await waitFor('their server and its grandchild', () => {
      const pids = ['.server.pid', '.reference-grandchild.pid'].map((f) => readPid(path.join(theirs.dataDir, f)));
      return pids.every((p) => p && alive(p)) && pids;
    });
    // Their shell is gone too, so only the data folder tells the two apart.
    const guards = processesWithEnv('HOME', theirs.root).filter((p) => exeOf(p) === GUARD);
    for (const pid of [other.child.pid, ...guards]) process.kill(pid, 'SIGKILL');
    await other.exited;
    const mineShell = launch(mine, {});
    await waitFor('my server', () => {
      const pid = readPid(path.join(mine.dataDir, '.server.pid'));
      return pid && alive(pid);
    });
    assert.ok(theirTree.every(alive), 'a server of another data folder is never touched');
    mineShell.child.kill('SIGTERM');
    assert.deepEqual(await mineShell.exited, { code: 0, signal: null }, mineShell.stderr());
  });
});
