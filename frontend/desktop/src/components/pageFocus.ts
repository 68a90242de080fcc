// The page-wide focus rules, installed by the app's entry (and the page tests' one) alike.
import { installFocusAfterChange } from './focusAfterChange';
import { installFocusKeeper } from './focusKeeper';

export function installPageFocus(doc: Document = document): () => void {
  const ends = [installFocusKeeper(doc), installFocusAfterChange(doc)];
  return () => ends.forEach((end) => end());
}
