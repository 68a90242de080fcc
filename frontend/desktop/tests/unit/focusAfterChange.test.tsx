import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState, type ComponentType, type ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { focusOnLoss, installFocusAfterChange } from '../../src/components/focusAfterChange';
import { PageLoading, lazyView } from '../../src/components/lazyView';
import { ModalLayer } from '../../src/components/ModalLayer';
import { installRepeatGuard } from '../../src/components/safeFocus';
import { useMenuButton } from '../../src/components/useMenuButton';
import { deferred } from './helpers';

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

// The frame's parts as the app draws them: a sidebar of links and its own button beside the page's
// main area. The button is a place the focus could land if it climbed out of the page.
function Frame({ children }: { children: ReactNode }) {
  return (
    <div>
      <aside data-focus-region="sidebar">
        <button type="button">Collapse sidebar</button>
        <a href="/activity">Activity</a>
        <a href="/library">Library</a>
      </aside>
      <main data-focus-region="page">{children}</main>
    </div>
  );
}

/** A removal asked for first, built with nothing said about the focus: the site that configures nothing. */
function Removal({ onDelete }: { onDelete: () => void }) {
  const [asking, setAsking] = useState(false);
  return (
    <div>
      {asking && (
        <div>
          <button type="button" data-destructive onClick={onDelete}>
            Delete permanently
          </button>
          <button type="button" onClick={() => setAsking(false)}>
            Cancel
          </button>
        </div>
      )}
      <div>
        {!asking && (
          <button type="button" data-destructive onClick={() => setAsking(true)}>
            Remove these items
          </button>
        )}
      </div>
    </div>
  );
}

/** The page's focus rules and repeat guard around each test, with every element laid out. */
function withPageFocusRules(): void {
  let uninstall: () => void;
  beforeEach(() => {
    vi.spyOn(HTMLElement.prototype, 'getClientRects').mockReturnValue([new DOMRect(0, 0, 10, 10)] as unknown as DOMRectList);
    const ends = [installFocusAfterChange(), installRepeatGuard()];
    uninstall = () => ends.forEach((end) => end());
  });
  afterEach(() => {
    cleanup();
    uninstall();
    vi.restoreAllMocks();
  });
}

describe('where the focus may not go for the user', () => {
  withPageFocusRules();

  const press = async (name: string) => {
    const button = screen.getByRole('button', { name });
    button.focus();
    fireEvent.click(button);
    await settle();
  };

  it('a confirmation that replaces its opener opens on its safe answer, though the destructive one comes first', async () => {
    const onDelete = vi.fn();
    render(
      <Frame>
        <Removal onDelete={onDelete} />
      </Frame>,
    );
    await press('Remove these items');
    expect(focused()).toBe('Cancel');
    // A held Return repeats on whatever holds the focus: on a destructive control its repeats do nothing.
    const del = screen.getByRole('button', { name: 'Delete permanently' });
    del.focus();
    const repeat = fireEvent.keyDown(del, { key: 'Enter', repeat: true });
    const first = fireEvent.keyDown(del, { key: 'Enter' });
    expect({ repeat, first }).toEqual({ repeat: false, first: true });
  });

  it.each([
    {
      what: 'a destructive neighbour is passed over for the next safe control',
      row: (
        <>
          <button type="button" data-destructive>
            Delete all
          </button>
          <button type="button">Refresh</button>
        </>
      ),
      lands: 'Refresh',
    },
    {
      what: 'a link to another page is passed over',
      row: (
        <>
          <a href="/library">Browse Library →</a>
          <button type="button">Refresh</button>
        </>
      ),
      lands: 'Refresh',
    },
  ])('$what', async ({ row, lands }) => {
    function Page() {
      const [shown, setShown] = useState(true);
      return (
        <div>
          <h1>Activity</h1>
          <div>
            {shown && (
              <button type="button" onClick={() => setShown(false)}>
                Dismiss
              </button>
            )}
          </div>
          {row}
        </div>
      );
    }
    render(
      <Frame>
        <Page />
      </Frame>,
    );
    await press('Dismiss');
    expect(focused()).toBe(lands);
  });

  it('stays in the page\'s main area when nothing is left there: its heading, never the sidebar', async () => {
    function Page() {
      const [shown, setShown] = useState(true);
      return (
        <section>
          <h1>Collections</h1>
          {shown ? (
            <button type="button" onClick={() => setShown(false)}>
              Try again
            </button>
          ) : (
            <p>Loading…</p>
          )}
        </section>
      );
    }
    render(
      <Frame>
        <Page />
      </Frame>,
    );
    await press('Try again');
    expect(focused()).toBe('Collections');
    expect(document.activeElement?.closest('main')).not.toBeNull();
  });

  it('a page replaced by its loading placeholder is waited for, then the focus is at its start', async () => {
    const code = deferred<ComponentType<object>>();
    const Next = lazyView(() => code.promise, { name: 'Next', fallback: <PageLoading /> });
    function Routes() {
      const [at, setAt] = useState<'first' | 'next'>('first');
      return at === 'first' ? (
        <div>
          <h1>Activity</h1>
          <button type="button" onClick={() => setAt('next')}>
            Ask AI →
          </button>
        </div>
      ) : (
        <Next />
      );
    }
    render(
      <Frame>
        <Routes />
      </Frame>,
    );
    await press('Ask AI →');
    // Nothing in the placeholder to take it, and the sidebar is not the page.
    expect(screen.getByTestId('page-loading')).toBeTruthy();
    expect(focused()).toBe('<body>');
    await act(async () => {
      code.resolve(() => (
        <div>
          <a href="/activity">← Back</a>
          <button type="button">New chat</button>
        </div>
      ));
      await code.promise;
    });
    await settle();
    // No heading: its first control, and not the link that leads away.
    expect(focused()).toBe('New chat');
  });

  it('a click of the user\'s own while the page loads is their choice: nothing is moved after it', async () => {
    const code = deferred<ComponentType<object>>();
    const Next = lazyView(() => code.promise, { name: 'Next', fallback: <PageLoading /> });
    function Routes() {
      const [next, setNext] = useState(false);
      return next ? (
        <Next />
      ) : (
        <button type="button" onClick={() => setNext(true)}>
          View all →
        </button>
      );
    }
    render(
      <Frame>
        <Routes />
      </Frame>,
    );
    await press('View all →');
    fireEvent.pointerDown(document.body);
    await act(async () => {
      code.resolve(() => <h1>Library</h1>);
      await code.promise;
    });
    await settle();
    expect(focused()).toBe('<body>');
  });
});

/** A group's card as the People page draws it: More options opens a menu whose entry hides the card. */
function GroupCards({ onHide }: { onHide: (id: string) => void }) {
  const [ids, setIds] = useState(['101', '102', '103']);
  return (
    <div>
      {ids.map((id) => (
        <GroupCard
          key={id}
          id={id}
          hide={() => {
            onHide(id);
            setIds((l) => l.filter((x) => x !== id));
          }}
        />
      ))}
    </div>
  );
}
function GroupCard({ id, hide }: { id: string; hide: () => void }) {
  const [open, setOpen] = useState(false);
  const menu = useMenuButton(open, setOpen);
  return (
    <section aria-label={`Group ${id}`}>
      <div {...menu.wrapperProps}>
        <button {...menu.buttonProps}>More options</button>
        {open && (
          <div {...menu.menuProps}>
            <button type="button" role="menuitem" onClick={hide}>
              Hide this group
            </button>
          </div>
        )}
      </div>
    </section>
  );
}

describe('a held key acts once', () => {
  withPageFocusRules();

  /**
   * A key held down, as the browser sends it: a press, then repeats, each to what holds the focus
   * then, then the release. Return not prevented on a button clicks it at once, Space at the release,
   * as the browser does. Whether each key event went through.
   */
  const hold = async (key: string, repeats: number) => {
    const through: boolean[] = [];
    for (let i = 0; i <= repeats; i++) {
      const at = document.activeElement ?? document.body;
      const passed = fireEvent.keyDown(at, { key, repeat: i > 0 });
      through.push(passed);
      if (passed && key === 'Enter' && at instanceof HTMLButtonElement) act(() => at.click());
      await settle();
    }
    const at = document.activeElement ?? document.body;
    if (fireEvent.keyUp(at, { key }) && key === ' ' && at instanceof HTMLButtonElement) act(() => at.click());
    await settle();
    return through;
  };

  it('Return held on More options opens the menu once: its repeats never choose the entry, nor walk on to the next card', async () => {
    const onHide = vi.fn();
    render(<GroupCards onHide={onHide} />);
    screen.getAllByRole('button', { name: 'More options' })[0]!.focus();
    const through = await hold('Enter', 6);
    expect(onHide).not.toHaveBeenCalled();
    expect(through).toEqual([true, false, false, false, false, false, false]);
    expect(focused()).toBe('Hide this group');
    // Released, a new press is the user's own: it acts.
    await hold('Enter', 0);
    expect(onHide).toHaveBeenCalledTimes(1);
  });

  it('Space held on a control that acts on its key and opens a dialog: the repeats reach nothing in it', async () => {
    const onChoose = vi.fn();
    function Zone() {
      const [open, setOpen] = useState(false);
      return (
        <div>
          <div role="button" tabIndex={0} onKeyDown={(e) => e.key === ' ' && setOpen(true)}>
            Drop a photo
          </div>
          {open && (
            <ModalLayer asked>
              <div role="button" tabIndex={0} onKeyDown={(e) => e.key === ' ' && onChoose()}>
                Always allow
              </div>
            </ModalLayer>
          )}
        </div>
      );
    }
    render(<Zone />);
    screen.getByRole('button', { name: 'Drop a photo' }).focus();
    await hold(' ', 4);
    expect(focused()).toBe('Always allow');
    expect(onChoose).not.toHaveBeenCalled();
  });

  it('a press that removes its own control: the repeats do nothing where the focus lands', async () => {
    const onDelete = vi.fn();
    function Rows() {
      const [rows, setRows] = useState(['a', 'b']);
      return (
        <div>
          {rows.map((r) => (
            <button
              key={r}
              type="button"
              onClick={() => {
                onDelete(r);
                setRows((l) => l.filter((x) => x !== r));
              }}
            >
              Archive {r}
            </button>
          ))}
        </div>
      );
    }
    render(<Rows />);
    screen.getByRole('button', { name: 'Archive a' }).focus();
    await hold('Enter', 4);
    expect(onDelete.mock.calls).toEqual([['a']]);
    expect(focused()).toBe('Archive b');
  });

  it.each([
    { what: 'Return on a control that keeps the focus (Next) repeats', key: 'Enter', el: 'next', passes: 5 },
    { what: 'a letter held in a field repeats', key: 'a', el: 'field', passes: 5 },
    { what: 'an arrow held in a field repeats', key: 'ArrowDown', el: 'field', passes: 5 },
  ])('$what', async ({ key, el, passes }) => {
    const onNext = vi.fn();
    render(
      <div>
        <input aria-label="Search" />
        <button type="button" onClick={onNext}>
          Next
        </button>
      </div>,
    );
    (el === 'next' ? screen.getByRole('button', { name: 'Next' }) : screen.getByRole('textbox', { name: 'Search' })).focus();
    const through = await hold(key, passes - 1);
    expect(through.filter(Boolean)).toHaveLength(passes);
    if (el === 'next') expect(onNext).toHaveBeenCalledTimes(passes);
  });

  it('an arrow held in a menu walks its entries: each repeat moves the focus on', async () => {
    function Menu() {
      const [open, setOpen] = useState(true);
      const menu = useMenuButton(open, setOpen);
      return (
        <div {...menu.wrapperProps}>
          <button {...menu.buttonProps}>Sort</button>
          <div {...menu.menuProps}>
            {['Name', 'Date', 'Size', 'Kind'].map((x) => (
              <button key={x} type="button" role="menuitem">
                {x}
              </button>
            ))}
          </div>
        </div>
      );
    }
    render(<Menu />);
    expect(focused()).toBe('Name');
    await hold('ArrowDown', 2);
    expect(focused()).toBe('Kind');
  });
});

describe('an overlay that opens', () => {
  beforeEach(() => {
    vi.spyOn(HTMLElement.prototype, 'getClientRects').mockReturnValue([new DOMRect(0, 0, 10, 10)] as unknown as DOMRectList);
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
  });

  it('when the user asked for it, on its first control that destroys nothing', () => {
    render(
      <ModalLayer asked>
        <p>Delete the other versions?</p>
        <button type="button" data-destructive>
          Delete
        </button>
        <button type="button">Cancel</button>
      </ModalLayer>,
    );
    expect(focused()).toBe('Cancel');
  });
});
