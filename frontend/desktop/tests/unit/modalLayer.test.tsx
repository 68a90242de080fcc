import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ModalLayer } from '../../src/components/ModalLayer';

beforeEach(() => {
  // jsdom lays nothing out; the layer tabs only to elements that are drawn.
  vi.spyOn(HTMLElement.prototype, 'getClientRects').mockReturnValue([new DOMRect(0, 0, 10, 10)] as unknown as DOMRectList);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function Page({ open, onEscape }: { open: boolean; onEscape?: () => void }) {
  return (
    <div>
      <button type="button">behind</button>
      {open && (
        <ModalLayer asked onEscape={onEscape}>
          <button type="button">first</button>
          <button type="button">last</button>
        </ModalLayer>
      )}
    </div>
  );
}

const button = (name: string) => Array.from(document.querySelectorAll('button')).find((b) => b.textContent === name)!;

describe('the modal layer', () => {
  it('focus that a script or click puts behind the open overlay goes back into it', async () => {
    vi.useFakeTimers();
    render(<Page open />);
    expect(document.activeElement).toBe(button('first'));
    act(() => button('behind').focus());
    expect(document.activeElement).toBe(button('behind'));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(document.activeElement).toBe(button('first'));
  });

  it('once the overlay is closed, focus behind it stays where it was put', async () => {
    vi.useFakeTimers();
    const view = render(<Page open />);
    view.rerender(<Page open={false} />);
    act(() => button('behind').focus());
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(document.activeElement).toBe(button('behind'));
  });

  it('Escape reaches the overlay and closing gives focus back to the opener', () => {
    const onEscape = vi.fn();
    const view = render(<Page open={false} />);
    button('behind').focus();
    view.rerender(<Page open onEscape={onEscape} />);
    expect(document.activeElement).toBe(button('first'));
    act(() => {
      document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    });
    expect(onEscape).toHaveBeenCalledTimes(1);
    view.rerender(<Page open={false} />);
    expect(document.activeElement).toBe(button('behind'));
  });

  it('an overlay whose only control deletes opens on itself, so the key that opened it, pressed again, deletes nothing', () => {
    render(
      <ModalLayer>
        <p>The folder is gone from the disk.</p>
        <button type="button" data-destructive>
          Remove it from the list
        </button>
      </ModalLayer>,
    );
    const held = document.activeElement!;
    expect(held.contains(button('Remove it from the list')) && held !== button('Remove it from the list')).toBe(true);
  });

  it('a focused slider keeps the keys it moves by; other keys still reach the overlay', () => {
    const onKey = vi.fn();
    render(
      <ModalLayer onKey={onKey}>
        <input type="range" aria-label="zoom" />
        <input type="checkbox" aria-label="pick" />
      </ModalLayer>,
    );
    const press = (el: Element, key: string) =>
      act(() => {
        el.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
      });
    const slider = document.querySelector('input[type="range"]')!;
    for (const key of ['ArrowRight', 'ArrowLeft', 'ArrowUp', 'ArrowDown', 'Home', 'End', 'PageUp', 'PageDown']) press(slider, key);
    expect(onKey).not.toHaveBeenCalled();
    press(slider, 'f');
    press(document.querySelector('input[type="checkbox"]')!, 'ArrowRight');
    expect(onKey.mock.calls.map(([e]) => (e as KeyboardEvent).key)).toEqual(['f', 'ArrowRight']);
  });
});

describe('where an overlay opens', () => {
  // A pairing request as it comes: a grant first, then the answers.
  const Request = ({ asked }: { asked?: boolean }) => (
    <ModalLayer asked={asked}>
      <div role="dialog" aria-modal="true" aria-labelledby="request-title">
        <h2 id="request-title">Phone wants to connect</h2>
        <label>
          <input type="checkbox" />
          Always allow this device
        </label>
        <button type="button">Reject</button>
        <button type="button">Allow</button>
      </div>
    </ModalLayer>
  );

  it.each([
    ['one the user asked for: its first control', true, 'INPUT'],
    ['one that came unasked: its heading, where a typed key grants nothing', undefined, 'H2'],
  ])('%s', (_what, asked, tag) => {
    render(
      <>
        <input aria-label="Search" />
        <Request asked={asked} />
      </>,
    );
    expect(document.activeElement?.tagName).toBe(tag);
  });

  it('one that came unasked while the user typed, with no heading: on itself', () => {
    const view = render(<input aria-label="Search" />);
    (document.activeElement as HTMLElement | null)?.blur();
    document.querySelector<HTMLInputElement>('input')!.focus();
    view.rerender(
      <>
        <input aria-label="Search" />
        <ModalLayer>
          <input type="checkbox" aria-label="Always allow this device" />
        </ModalLayer>
      </>,
    );
    const at = document.activeElement!;
    expect(at.tagName).toBe('DIV');
    expect(at.contains(document.querySelector('input[type="checkbox"]'))).toBe(true);
  });

  it('an unasked one whose content arrives later moves on to its heading, not its first control', async () => {
    const view = render(<ModalLayer>{null}</ModalLayer>);
    view.rerender(
      <ModalLayer>
        <h2>Is this the same phone?</h2>
        <button type="button">Use saved device</button>
      </ModalLayer>,
    );
    await act(async () => {});
    expect(document.activeElement?.tagName).toBe('H2');
  });
});

describe('an overlay whose opener went away while it was open', () => {
  // A person panel closed by a rebuild that also redrew the cards behind it.
  function Frame({ opener, open, beside }: { opener: boolean; open: boolean; beside: 'destructive' | 'link' }) {
    return (
      <div>
        <aside data-focus-region="sidebar">
          <a href="/activity">Activity</a>
        </aside>
        <main data-focus-region="page">
          <h1>People</h1>
          <button type="button">Sort</button>
          {opener && <button type="button">Lena</button>}
          {beside === 'destructive' ? (
            <button type="button" data-destructive>
              Delete person
            </button>
          ) : (
            <a href="/library">Browse Library →</a>
          )}
          {open && (
            <ModalLayer>
              <button type="button">Close</button>
            </ModalLayer>
          )}
        </main>
      </div>
    );
  }

  it.each(['destructive', 'link'] as const)('hands the focus to a neighbour in the page: not the %s control beside the opener, not the sidebar', (beside) => {
    const view = render(<Frame opener open={false} beside={beside} />);
    button('Lena').focus();
    view.rerender(<Frame opener open beside={beside} />);
    view.rerender(<Frame opener={false} open beside={beside} />);
    view.rerender(<Frame opener={false} open={false} beside={beside} />);
    expect(document.activeElement?.textContent).toBe('Sort');
  });
});
