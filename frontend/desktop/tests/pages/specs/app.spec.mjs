import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { APP_DIST, createFixture, until } from '../lib/fixture.mjs';

describe('the built interface', () => {
  let f;

  before(async () => {
    f = await createFixture({ root: APP_DIST });
    await f.open('');
  });

  after(async () => {
    await f?.dispose();
  });

  it('passes the startup gate on the port that the shell channel answers', async () => {
    await f.page.getByTestId('app-shell').waitFor({ timeout: 20_000 });
    assert.deepEqual(f.shell.names().filter((n) => n === 'get_backend_port').length > 0, true);
    const [probe] = await f.server.requests('/api/status');
    assert.ok(probe, 'the gate probed the server the shell named');
  });

  it('loads its bundled fonts without breaking the content-security policy', async () => {
    const fonts = await f.page.evaluate(async () => {
      await document.fonts.ready;
      return [...document.fonts].filter((x) => x.status === 'loaded').map((x) => x.family);
    });
    assert.ok(fonts.some((family) => family.includes('Inter Variable')), `loaded: ${fonts}`);
    assert.deepEqual(
      f.consoleLines.filter((l) => l.includes('violates the following Content Security Policy')),
      [],
    );
  });

  it('applies the stored colour mode before the first paint', async () => {
    // Seeded before any page script runs on the reload, so the running app
    // cannot write its own settings over it in between.
    await f.page.addInitScript(() => {
      if (sessionStorage.getItem('tovrin-test-seeded')) return;
      sessionStorage.setItem('tovrin-test-seeded', '1');
      localStorage.setItem('tovrin-app-store', JSON.stringify({ state: { darkMode: true, fontSize: 'large' }, version: 0 }));
    });
    await f.page.reload();
    const classes = await f.page.evaluate(() => document.documentElement.className);
    assert.match(classes, /\bdark\b/);
    assert.match(classes, /\btext-scale-large\b/);
    // The legacy flag is carried over into the colour mode once the store has loaded.
    await f.page.waitForFunction(
      () => JSON.parse(localStorage.getItem('tovrin-app-store') ?? '{}')?.state?.colorMode === 'dark',
      undefined,
      { timeout: 10000 },
    );
  });
});
