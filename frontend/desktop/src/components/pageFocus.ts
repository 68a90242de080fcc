// The page-wide focus rules, installed by the app's entry (and the page tests' one) alike.
import { installFocusAfterChange } from './focusAfterChange';
import { installFocusKeeper } from './focusKeeper';
import { installRepeatGuard } from './safeFocus';

export function installPageFocus(doc: Document = document): () => void {
  const ends = [installFocusKeeper(doc), installFocusAfterChange(doc), installRepeatGuard(doc)];
  return () => ends.forEach((end) => end());
}
