import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { focusOnLoss, installFocusAfterChange } from '../../src/components/focusAfterChange';
import { ModalLayer } from '../../src/components/ModalLayer';

// The mutation observer answers in a microtask after React's commit.
const settle = () => act(async () => {});
const focused = () => {
  const a = document.activeElement;
  return a === null || a === document.body ? '<body>' : a.textContent;
};

function List({ initial, trailing = false }: { initial: string[]; trailing?: boolean }) {
  const [items, setItems] = useState(initial);
  return (
    <div>
      <button type="button">Before the list</button>
      <ul>
        {items.map((x) => (
          <li key={x}>
            <span>{x}</span>
            <button type="button" onClick={() => setItems((l) => l.filter((y) => y !== x))}>
              Remove {x}
            </button>
          </li>
        ))}
      </ul>
      {trailing && <button type="button">After the list</button>}
    </div>
  );
}

describe('focus when the focused control goes away', () => {
  let uninstall: () => void;
  beforeEach(() => {
    // jsdom lays nothing out: every element counts as shown.
    vi.spyOn(HTMLElement.prototype, 'getClientRects').mockReturnValue([new DOMRect(0, 0, 10, 10)] as unknown as DOMRectList);
    uninstall = installFocusAfterChange();
  });
  afterEach(() => {
    cleanup();
    uninstall();
    vi.restoreAllMocks();
  });

  const removeBy = async (name: string) => {
    const button = screen.getByRole('button', { name });
    button.focus();
    fireEvent.click(button);
    await settle();
  };

  it.each([
    { what: 'a middle row: the next row', items: ['a', 'b', 'c'], remove: 'b', lands: 'Remove c' },
    { what: 'the last row: the row before', items: ['a', 'b', 'c'], remove: 'c', lands: 'Remove b' },
    { what: 'the only row: the control beside the list', items: ['a'], remove: 'a', lands: 'Before the list' },
    { what: 'the last row with a control after the list: still the row before', items: ['a', 'b'], remove: 'b', lands: 'Remove a', trailing: true },
  ])('$what', async ({ items, remove, lands, trailing }) => {
    render(<List initial={items} trailing={trailing} />);
    await removeBy(`Remove ${remove}`);
    expect(focused()).toBe(lands);
  });

  it('a control replaced in place (a field that closes into its button) gets the focus', async () => {
    function Rename() {
      const [editing, setEditing] = useState(true);
      return (
        <div>
          <div>
            {editing ? (
              <div>
                <input aria-label="Name" onKeyDown={(e) => e.key === 'Enter' && setEditing(false)} />
              </div>
            ) : (
              <div>
                <span>Lena</span>
                <button type="button">Rename</button>
              </div>
            )}
            <p>3 photos</p>
          </div>
          <button type="button">Close</button>
        </div>
      );
    }
    render(<Rename />);
    const field = screen.getByRole('textbox', { name: 'Name' });
    field.focus();
    fireEvent.keyDown(field, { key: 'Enter' });
    await settle();
    expect(focused()).toBe('Rename');
  });

  it('a place named beforehand wins over the neighbour; it is used once', async () => {
    render(<List initial={['a', 'b']} />);
    focusOnLoss(() => screen.getByRole('button', { name: 'Before the list' }));
    await removeBy('Remove a');
    expect(focused()).toBe('Before the list');
    await removeBy('Remove b');
    // Nothing named this time: the neighbour rule again (the only control left).
    expect(focused()).toBe('Before the list');
  });

  it('inside an overlay the focus stays inside it, even when the neighbour is outside', async () => {
    render(
      <>
        <button type="button">Behind</button>
        <ModalLayer>
          <List initial={['a']} />
        </ModalLayer>
      </>,
    );
    await removeBy('Remove a');
    expect(focused()).toBe('Before the list');
  });

  it('leaves alone focus that was not lost, and a control the user had already left', async () => {
    render(<List initial={['a', 'b', 'c']} />);
    // The owner moved the focus itself.
    const b = screen.getByRole('button', { name: 'Remove b' });
    b.focus();
    fireEvent.click(b);
    screen.getByRole('button', { name: 'Before the list' }).focus();
    await settle();
    expect(focused()).toBe('Before the list');
    // The user blurred to nowhere, then the control went away later.
    const c = screen.getByRole('button', { name: 'Remove c' });
    c.focus();
    c.blur();
    await settle();
    fireEvent.click(c);
    await settle();
    expect(document.activeElement).toBe(document.body);
  });
});
