// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { probeLinter } from './probeLint';

// The lint holds that no control of src/ hides its focus: checked here on small sources.
const lint = probeLinter();

async function flagged(source: string): Promise<boolean> {
  return (await lint(source)).some((m) => m.ruleId === 'no-restricted-syntax' && m.message.startsWith('outline-none hides where the focus is'));
}

describe('a class list that drops the outline', () => {
  it.each([
    ['outline-none alone', 'rounded-md outline-none px-2', true],
    ['focus:outline-none alone', 'border focus:outline-none', true],
    ['focus-visible:outline-none alone', 'focus-visible:outline-none text-sm', true],
    ['a focus outline of its own', 'outline-none focus-visible:outline focus-visible:outline-2 focus-visible:outline-accent', false],
    ['a focus ring', 'outline-none focus-visible:ring-2 focus-visible:ring-accent', false],
    ['a focus border', 'outline-none focus:border-accent', false],
    ['a ring in place of the outline', 'focus-visible:outline-none focus-visible:ring-2', false],
    ['no outline class at all', 'rounded-md border px-2', false],
    ['a class that merely contains the word', 'hover:outline-none-ish', false],
  ])('%s', async (_what, classes, expected) => {
    expect(await flagged(`export const A = () => <input aria-label="a" className="${classes}" />;`)).toBe(expected);
  });

  it.each([
    ['a template literal', 'export const A = ({ b }: { b: string }) => <input aria-label="a" className={`${b} outline-none`} />;'],
    ['a class list built with a call', "import clsx from 'clsx';\nexport const A = () => <input aria-label=\"a\" className={clsx('px-2 outline-none', 'text-sm')} />;"],
  ])('is found in %s', async (_what, source) => {
    expect(await flagged(source)).toBe(true);
  });
});
