// What is dropped on the window never navigates it: the page the user is on
// stays, with its place and its bridge. Dropped files still reach the page's
// drop zones, and drags inside the page still work.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { dropOnWindow as drop, frameSettled, invoke, startShell, stopAllShells, stopShell, waitFor, windowGeometry, windowsNamed, xdotool } from './harness.mjs';

after(stopAllShells);

// Links of every kind a drop could carry, in every form: documents that commit
// in the window, a load that never commits, a web page, a page of the app itself,
// a link behind a file's, and the forms older programs and text drags use. Text
// is no link to the web view: it still reaches the page.
const LINKS = [
  ['data:text/html,<p id="dropped">dropped</p>\r\n'],
  ['about:blank\r\n'],
  ['data:application/zip,PK\r\n'],
  ['https://example.org/\r\n'],
  ['tovrin://localhost/library\r\n'],
  ['# a comment\r\n \x01DATA:text/html,x\r\n'],
  ['file://[/not-a-link\r\nabout:blank\r\n'],
  ['data:text/html,<p>dropped</p>\nthe title', '_NETSCAPE_URL'],
  ['data:text/html,<p>dropped</p>', 'text/plain', 'reaches the page'],
  ['<a href="data:text/html,x">x</a>', 'text/html', 'reaches the page'],
];

describe('drops on the window', { timeout: 240000 }, () => {
  let run;
  let win;
  before(async () => {
    run = await startShell();
    await frameSettled(run);
    [win] = windowsNamed('Tovrin Sync AI', run.home);
  });
  after(async () => {
    if (run) await stopShell(run);
  });

  it('never navigate the window, and dropped files still reach the page', async () => {
    const { wd } = run;
    // A place of the user's other than the start page, and a mark on this very document.
    await wd.click('[data-testid="nav-settings"]');
    await waitFor('the settings page', async () => (await wd.run('return location.pathname')) === '/settings');
    // Something over the whole window that sees the drops reaching the page and
    // leaves them to the web view; beforeunload tells that a navigation of the
    // window got under way.
    await wd.run(`
      window.__kept = true;
      window.__leaving = 0;
      window.__drops = 0;
      addEventListener('beforeunload', () => window.__leaving++);
      const watcher = document.createElement('div');
      watcher.style.cssText = 'position:fixed;inset:0;z-index:2147483647';
      watcher.addEventListener('dragover', (e) => e.preventDefault());
      watcher.addEventListener('drop', () => window.__drops++);
      document.body.appendChild(watcher);`);
    let drops = 0;
    for (const [data, type, reaches] of LINKS) {
      const link = `${type || 'text/uri-list'} ${JSON.stringify(data)}`;
      drop(win, data, type);
      // A file dropped next reaches the page only after the link's drop has been dealt with.
      drop(win, 'file:///etc/hostname\r\n');
      drops += reaches ? 2 : 1;
      await waitFor(`the file dropped after ${link}`, () => wd.run(`return window.__kept !== true || window.__drops === ${drops}`));
      assert.deepEqual(
        await wd.run('return [location.pathname, window.__kept === true, window.__leaving]'),
        ['/settings', true, 0],
        `the window stayed where it was after dropping ${link}`,
      );
      assert.deepEqual((await invoke(wd, 'get_backend_port'))[0], 'ok', `commands still answer after dropping ${link}`);
    }
    await wd.run('document.body.lastChild.remove()');
  });

  it('keep drags inside the page working, links included', async () => {
    const { wd } = run;
    await wd.run(`
      window.__moved = [];
      window.__seen = [];
      window.__stays = true;
      window.__leaving = 0;
      addEventListener('beforeunload', () => window.__leaving++);
      window.__overs = [];
      for (const t of ['dragstart', 'dragend']) document.addEventListener(t, () => window.__seen.push(t), true);
      document.addEventListener('dragover', (e) => window.__overs.push(e.target), true);
      const box = (html, css) => {
        const e = document.createElement('div');
        e.innerHTML = html;
        e.style.cssText = 'position:fixed;z-index:2147483647;width:120px;height:60px;background:#888;' + css;
        document.body.appendChild(e);
        return e;
      };
      box('<span draggable="true" id="chip" style="display:block;height:100%">chip</span>', 'left:100px;top:100px');
      box('<a id="link" href="data:text/html,away" style="display:block;height:100%">link</a>', 'left:100px;top:300px');
      // The interface's chips give their drags data: WebKitGTK begins no drag without any.
      document.getElementById('chip').addEventListener('dragstart', (e) => e.dataTransfer.setData('text/plain', 'chip'));
      const target = box('<span id="target">target</span>', 'left:500px;top:100px');
      target.addEventListener('dragover', (e) => e.preventDefault());
      target.addEventListener('drop', (e) => { e.preventDefault(); window.__moved.push('chip'); });`);
    const rect = async (sel) => wd.run(`const r = document.querySelector(${JSON.stringify(sel)}).getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2];`);
    const g = windowGeometry(win);
    const count = (event) => wd.run(`return window.__seen.filter((e) => e === ${JSON.stringify(event)}).length`);
    // The pointer as a user moves it: press, move until the page's drag has
    // begun, then onto the place and on over it until the page has been asked
    // about it twice there: the second time, the drag knows the first answer.
    const moveTo = ([x, y]) => xdotool(['mousemove', '--sync', String(Math.round(g.x + x)), String(Math.round(g.y + y))]);
    const drag = async (from, to) => {
      const starts = await count('dragstart');
      xdotool(['windowfocus', '--sync', win]);
      moveTo(from);
      xdotool(['mousedown', '1']);
      let k = 0;
      await waitFor('the drag to begin', async () => {
        // Links begin a drag only once the pointer has gone 40 pixels.
        k = Math.min(k + 1, 12);
        moveTo([from[0] + 5 * k, from[1] + 5 * k]);
        return (await count('dragstart')) > starts;
      });
      await wd.run('window.__overs = []');
      let wiggle = 0;
      await waitFor('the drag over its place', async () => {
        moveTo([to[0] + (wiggle++ % 2), to[1]]);
        const at = 'const place = document.elementFromPoint(arguments[0], arguments[1]);';
        return wd.run(`${at} return window.__overs.filter((e) => e === place).length >= 2`, to);
      });
      xdotool(['mouseup', '1']);
      await waitFor('the drag to end', async () => (await count('dragend')) > starts);
    };
    await drag(await rect('#chip'), await rect('#target'));
    assert.deepEqual(await wd.run('return window.__moved'), ['chip']);
    // A link dragged within the page and let go on the page itself.
    await drag(await rect('#link'), [700, 500]);
    assert.deepEqual(await wd.run('return [window.__stays === true, window.__leaving]'), [true, 0]);
  });
});
