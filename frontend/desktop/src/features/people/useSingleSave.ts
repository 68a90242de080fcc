import { useRef, useState, type MutableRefObject } from 'react';

/**
 * One save at a time for a dialog: a second call while one runs is ignored (the
 * buttons are disabled meanwhile; the flag also stops a double click). A failure
 * is logged with `what` and shown as `errorText(e, fallback)` while the dialog is open.
 */
export function useSingleSave(
  alive: MutableRefObject<boolean>,
  errorText: (e: unknown, fallback: string) => string = (_e, fallback) => fallback,
) {
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const busy = useRef(false);

  const run = async (what: string, fallback: string, action: () => Promise<void>) => {
    if (busy.current) return;
    busy.current = true;
    setSaving(true);
    setError(null);
    try {
      await action();
    } catch (e) {
      console.warn(what, e);
      if (alive.current) setError(errorText(e, fallback));
    } finally {
      busy.current = false;
      if (alive.current) setSaving(false);
    }
  };

  return { saving, error, setError, run };
}
