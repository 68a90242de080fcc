import { WebDriver, makeHome, shellEnv, processesWithEnv, waitFor, windowsNamed, closeWindow, pressKey } from '../harness.mjs';
const home = makeHome();
const wd = await WebDriver.start(shellEnv(home, { TOVRIN_AUTOMATION: '1' }));
await wd.newSession(process.env.TOVRIN_SHELL_BIN);
await waitFor('frame', () => wd.run('return !!document.querySelector("[data-testid=app-shell]")'), { timeoutMs: 30000 });
await wd.run('window.__raf = 0; const tick = () => { window.__raf++; requestAnimationFrame(tick); }; requestAnimationFrame(tick); document.addEventListener("visibilitychange", () => (window.__vis = (window.__vis||"") + document.visibilityState + ","));');
await new Promise((r) => setTimeout(r, 500));
console.log('before', await wd.run('return [window.__raf, document.visibilityState, document.hasFocus()]'));
const [win] = windowsNamed('Tovrin Sync AI');
closeWindow(win);
const dlg = await waitFor('dialog', () => windowsNamed('Quit Tovrin Sync AI?')[0]);
const t = Date.now();
try { console.log('during', await wd.run('return [window.__raf, document.visibilityState, window.__vis]'), Date.now() - t); } catch (e) { console.log('during err', e.message); }
await new Promise((r) => setTimeout(r, 1000));
try { console.log('during+1s', await wd.run('return [window.__raf, document.visibilityState, window.__vis]')); } catch (e) { console.log('during err', e.message); }
pressKey(dlg, 'Escape');
await new Promise((r) => setTimeout(r, 1000));
console.log('after', await wd.run('return [window.__raf, document.visibilityState, window.__vis]'));
await wd.stop();
await new Promise((r) => setTimeout(r, 2000));
for (const pid of processesWithEnv('HOME', home.root)) process.kill(pid, 'SIGKILL');
