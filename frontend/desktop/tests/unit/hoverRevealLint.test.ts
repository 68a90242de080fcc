// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { probeLinter } from './probeLint';

// The lint holds that a control shown on hover is reached by Tab and drawn when it has the focus.
const lint = probeLinter();

async function flagged(source: string): Promise<boolean> {
  return (await lint(source)).some((m) => m.ruleId === 'tovrin/hover-reveal');
}

const button = (classes: string) => `export const A = ({ go }: { go: () => void }) => <button type="button" onClick={go} className="${classes}">x</button>;`;

describe('a control shown only on hover', () => {
  it.each([
    ['not displayed until hover, a group focus reveal beside', 'absolute hidden group-hover:flex group-focus-within:flex', true],
    ['not displayed until its own hover, a focus reveal beside', 'hidden hover:block focus-visible:block', true],
    ['invisible until hover', 'invisible group-hover:visible focus:visible', true],
    ['transparent until hover, nothing on focus', 'opacity-0 group-hover:opacity-100', true],
    ['transparent until a named group is hovered', 'opacity-0 group-hover/tile:opacity-100', true],
    ['transparent until hover, shown on focus-visible', 'opacity-0 group-hover:opacity-100 focus-visible:opacity-100', false],
    ['transparent until hover, shown on focus', 'opacity-0 group-hover:opacity-100 focus:opacity-100', false],
    ['transparent until hover, shown while its group holds the focus', 'opacity-0 group-hover:opacity-100 group-focus-within:opacity-100', false],
    ['a hover that only dims a shown control', 'bg-accent hover:opacity-90 disabled:opacity-50', false],
    ['hidden with no hover reveal (shown by the code)', 'hidden', false],
    ['a focus reveal that keeps it transparent', 'opacity-0 group-hover:opacity-100 focus-visible:opacity-0', true],
  ])('%s', async (_what, classes, expected) => {
    expect(await flagged(button(classes))).toBe(expected);
  });

  it.each([
    ['split over clsx parts', "import clsx from 'clsx';\nexport const A = ({ on }: { on: boolean }) => <button type=\"button\" className={clsx('hidden', on && 'group-hover:flex')}>x</button>;", true],
    ['on a role=menuitem', 'export const A = ({ go }: { go: () => void }) => <div role="menuitem" tabIndex={-1} onClick={go} onKeyDown={go} className="opacity-0 group-hover:opacity-100">x</div>;', true],
    ['on a link', 'export const A = () => <a href="/x" className="invisible group-hover:visible">x</a>;', true],
    ['on a caption that is no control', 'export const A = () => <span className="opacity-0 group-hover:opacity-100">name.jpg</span>;', false],
  ])('%s', async (_what, source, expected) => {
    expect(await flagged(source)).toBe(expected);
  });
});
