// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { probeLinter } from './probeLint';

// The lint holds that a page spec focuses a control through focusOn, which waits until the control
// can take the focus: a bare focus on a disabled control leaves the key to whatever has it.
const lint = probeLinter({}, 'tests/pages/specs/probe.spec.mjs');

async function flagged(source: string): Promise<boolean> {
  return (await lint(source)).some((m) => m.ruleId === 'no-restricted-syntax' && m.message.startsWith('Focus a control with focusOn'));
}

describe('focusing a control in a page spec', () => {
  it.each([
    ['a locator focused directly', "await page.getByRole('button', { name: 'Export' }).focus();", true],
    ['a locator held in a name', 'const field = page.getByTestId("search");\nawait field.focus();', true],
    ['through focusOn', "await focusOn(page.getByRole('button', { name: 'Export' }));", false],
    ['an element focused inside the page', 'await page.evaluate(() => document.querySelector("button")?.focus());', false],
  ])('%s', async (_what, body, expected) => {
    expect(await flagged(`const focusOn = async () => {};\nexport async function walk(page) {\n${body}\n}\n`)).toBe(expected);
  });
});
