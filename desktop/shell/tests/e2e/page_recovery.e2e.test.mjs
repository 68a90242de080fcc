// The page keeps working after what goes wrong under it: loads that start and
// never commit leave its bridge answering, and a web process that dies is
// replaced by a fresh app page, or by a plain page when it dies again at once.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, describe, it } from 'node:test';

import {
  alive,
  commandName,
  control,
  invoke,
  makeHome,
  pressKey,
  processesWithEnv,
  SHELL,
  shellEnv,
  startShell,
  stopAllShells,
  stopShell,
  waitFor,
  windowsNamed,
} from './harness.mjs';

const homes = [];
after(async () => {
  await stopAllShells();
  for (const home of homes) {
    for (const pid of processesWithEnv('HOME', home.root)) process.kill(pid, 'SIGKILL');
  }
});

function parentOf(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
  } catch {
    return null;
  }
}

// The shell's web content processes (WebKit names them WebKitWebProcess).
function webProcesses(home, shell) {
  return processesWithEnv('HOME', home.root).filter(
    (p) => alive(p) && parentOf(p) === shell && commandName(p).startsWith('WebKitWebProces'),
  );
}

// A web process that WebKit is still launching (it has not told WebKit its pid
// yet) must not be killed: WebKitGTK ends the whole app then, inside its own
// launcher (docs/platform.md). One that runs threads of its own is past that.
function launched(pid) {
  try {
    return Number(/^Threads:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1]) > 4;
  } catch {
    return false;
  }
}

// Marks the page, so a check can tell the page that stayed from one loaded anew.
async function markPage(wd) {
  await waitFor('the page', async () => (await wd.run('return document.readyState')) === 'complete');
  await wd.run('window.__kept = true;');
}

async function stillTheSamePage(wd, what) {
  assert.match(await wd.run('return location.href'), /^tovrin:\/\/localhost\//, what);
  assert.equal(await wd.run('return window.__kept === true'), true, `the page stayed: ${what}`);
  assert.deepEqual((await invoke(wd, 'get_backend_port'))[0], 'ok', `commands still answer: ${what}`);
}

describe('the page after what goes wrong under it', { timeout: 240000 }, () => {
  it('keeps its bridge when a load starts and never commits', async () => {
    const run = await startShell();
    const { wd } = run;
    try {
      await markPage(wd);
      // Page script sends the window to documents WebKit will not show.
      for (const target of [
        "'data:application/zip,PK'",
        "URL.createObjectURL(new Blob(['PK'], { type: 'application/zip' }))",
      ]) {
        await wd.run(`location.href = ${target};`);
        // The driver's next command waits for the load that started to be over.
        await stillTheSamePage(wd, target);
      }
      // Dropped links of such documents are the drops test's own (it waits for each drop to be handled).
    } finally {
      await stopShell(run);
    }
  });

  it('comes back at the page it showed when its web process dies', async () => {
    const run = await startShell({ TOVRIN_REFERENCE_CONTROL: '1' });
    const { wd, home } = run;
    const asked = async (route) => {
      const { requests } = await control(home, 'GET', '/__control/requests');
      return requests.some((r) => r.origin === 'tovrin://localhost' && r.path === route);
    };
    // The people page asks for the profiles when it opens; the start page does not.
    await wd.run("history.pushState(null, '', '/people'); dispatchEvent(new PopStateEvent('popstate'));");
    await waitFor('the people page', () => asked('/api/faces/profiles'), { timeoutMs: 30000, everyMs: 250 });
    assert.equal(await wd.run('return location.pathname'), '/people');
    const shell = processesWithEnv('HOME', home.root).find((p) => commandName(p) === 'tovrin-sync-ai');
    const first = webProcesses(home, shell);
    assert.ok(first.length > 0, 'the shell has a web process');
    await control(home, 'DELETE', '/__control/requests');
    for (const p of first) process.kill(p, 'SIGKILL');
    await waitFor('the people page again', () => asked('/api/faces/profiles'), { timeoutMs: 60000, everyMs: 250 });
    assert.ok(alive(shell), 'the shell stays');
    await stopShell(run);
  });

  it('loads the app page again when its web process dies, and stops when it dies again at once', async () => {
    // The driver's session ends with the web process, so the page is watched
    // through what it asks the server: a request of the app's origin with
    // the token is a page whose bridge answered get_api_token.
    const home = makeHome();
    homes.push(home);
    const shell = spawn(SHELL, [], {
      env: shellEnv(home, { TOVRIN_REFERENCE_CONTROL: '1' }),
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    let stderr = '';
    shell.stderr.on('data', (d) => (stderr += d));
    const exited = new Promise((resolve) => shell.on('exit', (code, signal) => resolve({ code, signal })));
    const pageAsked = async () => {
      const token = fs.readFileSync(path.join(home.dataDir, '.session_token'), 'utf8').trim();
      const { requests } = await control(home, 'GET', '/__control/requests');
      return requests.some((r) => r.origin === 'tovrin://localhost' && r.token === token);
    };
    try {
      await waitFor('the app page to reach the server', pageAsked, { timeoutMs: 60000, everyMs: 250 });
      // WebKit may keep a spare web process beside the page's: all of them go.
      const first = webProcesses(home, shell.pid);
      assert.ok(first.length > 0, 'the shell has a web process');
      for (const p of first) process.kill(p, 'SIGKILL');
      await waitFor('the web processes to end', () => !first.some(alive));
      await waitFor('the shell to log why it reloads', () =>
        /the web process of window main ended \(it crashed\); loading tovrin:\/\/localhost\/\S* again/.test(stderr),
      );
      // Only now: a request the old page sent just before it died may still have been on its way.
      await control(home, 'DELETE', '/__control/requests');
      await waitFor('the app page and its bridge again', pageAsked, { timeoutMs: 60000, everyMs: 250 });

      // Dying again at once would only loop: each new web process dies until the shell gives up.
      const killed = new Set(first);
      await waitFor(
        'the shell to stop reloading',
        () => {
          if (/ended \(it crashed\) again at once; showing what happened instead/.test(stderr)) return true;
          for (const p of webProcesses(home, shell.pid)) {
            if (!killed.has(p) && launched(p)) {
              killed.add(p);
              process.kill(p, 'SIGKILL');
            }
          }
          return false;
        },
        { timeoutMs: 60000, everyMs: 20 },
      ).catch((e) => assert.fail(`${e.message}; the shell said:\n${stderr.slice(-3000)}`));
      // Before the plain page: the start page, in case the page it showed was what killed it.
      assert.match(stderr, /ended \(it crashed\) again at once; loading the start page tovrin:\/\/localhost\//);
      // Plain text in the page's place needs no web process: none is started again.
      await waitFor('no web process', () => webProcesses(home, shell.pid).length === 0);
      const [win] = windowsNamed('Tovrin Sync AI', home);
      assert.ok(win, 'the window stays');
      assert.ok(alive(shell.pid), 'the shell stays');

      // Try again (the focused button) brings the app back.
      await control(home, 'DELETE', '/__control/requests');
      pressKey(win, 'Return');
      await waitFor('the app page after Try again', pageAsked, { timeoutMs: 60000, everyMs: 250 });
    } finally {
      shell.kill('SIGTERM');
      await exited;
    }
  });
});
