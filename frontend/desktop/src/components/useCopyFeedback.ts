import { useEffect, useRef, useState } from 'react';

/**
 * Copies a text to the clipboard and shows `copied` for `feedbackMs`; a new copy
 * restarts the wait. A refused clipboard shows nothing: the text stays on screen.
 */
export function useCopyFeedback(feedbackMs = 2_000): { copied: boolean; copy: (text: string) => Promise<void> } {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current !== null && clearTimeout(timer.current)), []);
  const copy = async (text: string) => {
    try {
      await navigator.clipboard.writeText(text);
      setCopied(true);
      if (timer.current !== null) clearTimeout(timer.current);
      timer.current = setTimeout(() => setCopied(false), feedbackMs);
    } catch {
      // the text stays on screen
    }
  };
  return { copied, copy };
}
