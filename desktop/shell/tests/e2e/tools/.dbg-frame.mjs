import { WebDriver, makeHome, shellEnv, processesWithEnv } from '../harness.mjs';
import fs from 'node:fs';
const home = makeHome();
const wd = await WebDriver.start(shellEnv(home, { TOVRIN_AUTOMATION: '1', TOVRIN_REFERENCE_CONTROL: '1' }));
await wd.newSession(process.env.TOVRIN_SHELL_BIN);
for (let i = 0; i < 6; i++) {
  await new Promise((r) => setTimeout(r, 2500));
  console.log(i, JSON.stringify(await wd.run('return [location.href, document.body.innerText.slice(0, 400)]')));
}
console.log(await wd.run('return window.__logs || null'));
console.log(fs.readdirSync(home.dataDir), fs.existsSync(home.dataDir + '/.port') && fs.readFileSync(home.dataDir + '/.port', 'utf8'));
await wd.stop();
await new Promise((r) => setTimeout(r, 3000));
for (const pid of processesWithEnv('HOME', home.root)) process.kill(pid, 'SIGKILL');
