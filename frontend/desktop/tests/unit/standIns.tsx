// Stand-ins for the views a page imports. A test module mocks a view's module
// with `switchable`; a test then puts a stand-in in for the view by its name,
// and every render without one shows the real view.
import { useState, type ComponentType, type ReactNode } from 'react';

const standIns = new Map<string, ComponentType<never>>();

/** Renders `Double` wherever the switchable view `name` is shown, until `clearStandIns`. */
export function standIn<P>(name: string, Double: ComponentType<P>): void {
  standIns.set(name, Double as ComponentType<never>);
}

export function clearStandIns(): void {
  standIns.clear();
}

/** The module with each named view replaced by one that shows its stand-in, or else the real view. */
export function switchable<M extends object>(real: M, names: readonly (keyof M & string)[]): M {
  const out: Record<string, unknown> = { ...(real as Record<string, unknown>) };
  for (const name of names) {
    const Real = real[name] as ComponentType<object>;
    const Switch = (props: object) => {
      const Shown = (standIns.get(name) ?? Real) as ComponentType<object>;
      return <Shown {...props} />;
    };
    Switch.displayName = name;
    out[name] = Switch;
  }
  return out as M;
}

/** Puts the stand-ins in before its children first render (the page harness has no per-test hooks). */
export function WithStandIns({ of, children }: { of: Record<string, ComponentType<never>>; children: ReactNode }) {
  useState(() => {
    clearStandIns();
    for (const [name, Double] of Object.entries(of)) standIn(name, Double);
  });
  return <>{children}</>;
}
