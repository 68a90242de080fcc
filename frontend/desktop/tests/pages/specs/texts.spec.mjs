// Texts from outside keep inside what shows them.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { DESKTOP_VIEWPORT, createFixture, disposeFixture } from '../lib/fixture.mjs';

describe('texts from outside', () => {
  let f;

  before(async () => {
    f = await createFixture({ viewport: DESKTOP_VIEWPORT });
  });

  after(() => disposeFixture(f));

  it('a 400-character word in a chat message wraps inside its bubble', async () => {
    await f.server.control('POST', '/__control/chat', { advancedEnabled: false });
    await f.open('chat');
    await f.page.evaluate(() => localStorage.removeItem('tovrin-desktop-chat'));
    await f.page.reload();
    await f.page.getByTestId('chat-empty').waitFor();
    const word = 'w'.repeat(400);
    await f.page.getByTestId('chat-input').fill(word);
    await f.page.getByTestId('chat-input').press('Enter');
    const bubble = f.page.getByTestId('chat-user-message').locator('p').first();
    await bubble.waitFor();
    const fit = await bubble.evaluate((el) => {
      const r = el.getBoundingClientRect();
      const area = el.closest('[data-testid="chat-user-message"]').getBoundingClientRect();
      return { overflow: el.scrollWidth - el.clientWidth, right: r.right, areaRight: area.right, width: r.width, areaWidth: area.width };
    });
    assert.ok(fit.overflow <= 1, `the word runs ${fit.overflow} px out of its bubble`);
    assert.ok(fit.right <= fit.areaRight + 1 && fit.width <= fit.areaWidth * 0.75 + 1, `the bubble keeps to its column: ${JSON.stringify(fit)}`);
  });
});
