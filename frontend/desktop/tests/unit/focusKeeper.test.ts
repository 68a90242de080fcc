import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFocusKeeper } from '../../src/components/focusKeeper';

const flush = () => new Promise<void>((r) => queueMicrotask(r));

describe('the focus of a control that goes disabled while its action runs', () => {
  let remove: () => void;
  let pressed: HTMLButtonElement;
  let other: HTMLButtonElement;
  let focused: Element;

  beforeEach(() => {
    document.body.innerHTML = '<button id="pressed">Save</button><button id="other">Other</button>';
    pressed = document.getElementById('pressed') as HTMLButtonElement;
    other = document.getElementById('other') as HTMLButtonElement;
    remove = installFocusKeeper();
    focused = pressed;
    // jsdom neither blurs a control that goes disabled nor lets one be blurred: the focus is played here.
    Object.defineProperty(document, 'activeElement', { configurable: true, get: () => focused });
    for (const el of [pressed, other]) {
      vi.spyOn(el, 'focus').mockImplementation(() => {
        const was = focused;
        focused = el;
        el.dispatchEvent(new FocusEvent('focusin', { bubbles: true, relatedTarget: was }));
      });
    }
  });

  afterEach(() => {
    remove();
    delete (document as { activeElement?: Element }).activeElement;
    document.body.innerHTML = '';
  });

  const blur = (el: HTMLElement) => {
    focused = document.body;
    el.dispatchEvent(new FocusEvent('focusout', { bubbles: true, relatedTarget: null }));
  };

  it.each([
    ['comes back to the control once it is enabled again', () => {}, () => pressed],
    ['stays where the user put it in between', () => other.focus(), () => other],
    ['is left alone when the control is gone', () => pressed.remove(), () => document.body],
  ])('%s', async (_name, between, expected) => {
    pressed.disabled = true;
    blur(pressed);
    between();
    pressed.disabled = false;
    await flush();
    expect(document.activeElement).toBe(expected());
  });

  it('a blur of an enabled control is the user leaving it: nothing comes back', async () => {
    blur(pressed);
    pressed.disabled = true;
    pressed.disabled = false;
    await flush();
    expect(document.activeElement).toBe(document.body);
  });
});
