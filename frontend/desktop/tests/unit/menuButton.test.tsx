import { act, cleanup, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { useMenuButton } from '../../src/components/useMenuButton';

afterEach(cleanup);

function Menu({ entries }: { entries: { name: string; destructive?: boolean }[] }) {
  const [open, setOpen] = useState(false);
  const { wrapperProps, buttonProps, menuProps } = useMenuButton(open, setOpen);
  return (
    <div {...wrapperProps}>
      <button {...buttonProps}>More options</button>
      {open && (
        <div {...menuProps}>
          {entries.map((e) => (
            <button key={e.name} type="button" role="menuitem" data-destructive={e.destructive ?? false}>
              {e.name}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

describe('a menu opened from its button', () => {
  it.each([
    ['its first entry', [{ name: 'Export' }, { name: 'Delete', destructive: true }], 'Export'],
    ['the first entry that destroys nothing', [{ name: 'Delete', destructive: true }, { name: 'Export' }], 'Export'],
    ['the menu itself when every entry destroys', [{ name: 'Delete', destructive: true }], 'menu'],
  ])('opens on %s', (_what, entries, expected) => {
    render(<Menu entries={entries} />);
    act(() => screen.getByRole('button', { name: 'More options' }).click());
    const at = document.activeElement!;
    expect(at.getAttribute('role') === 'menu' ? 'menu' : at.textContent).toBe(expected);
  });
});
