// The frame's list of results whose view is gone, in a polite live region: read out
// without moving the focus, reached with Tab like any other part of the frame.
import { AlertCircle, CheckCircle2, X } from 'lucide-react';
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type FocusEvent, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { saidText } from '../api/sharedAction';
import { tabbables } from '../components/ModalLayer';
import { pageRegion, safeLanding } from '../components/safeFocus';
import { dismissAllNotices, dismissNotice, useNotices, type Notice } from './appWideTeller';

/** How long a success stays once nobody holds it (the pointer over it, the focus in it); a failure stays until dismissed. */
export const SUCCESS_NOTICE_MS = 10_000;

/** Where the page starts: its heading, else its first control the focus may land on. */
function pageStart(): HTMLElement | null {
  const page = pageRegion();
  if (!page) return null;
  const heading = page.querySelector<HTMLElement>('h1') ?? page.querySelector<HTMLElement>('h2');
  if (heading) {
    if (!heading.hasAttribute('tabindex')) heading.tabIndex = -1;
    return heading;
  }
  return tabbables(page).find(safeLanding) ?? null;
}

export function AppWideNotices() {
  const { t } = useTranslation('common');
  const notices = useNotices((s) => s.notices);
  const list = useRef<HTMLElement>(null);
  // Where the user was before the focus came into the list: it goes back there with the last notice.
  const cameFrom = useRef<HTMLElement | null>(null);

  const onFocus = (e: FocusEvent<HTMLElement>) => {
    const from = e.relatedTarget;
    if (!e.currentTarget.contains(from)) cameFrom.current = from instanceof HTMLElement ? from : null;
  };

  // Where the focus goes when what held it leaves the list: back where the user was, else the page's start.
  const backOut = useCallback(() => {
    const was = cameFrom.current;
    // A place that went away, or is hidden or disabled now, cannot take the focus back.
    return was?.isConnected && was.getClientRects().length > 0 && !was.matches(':disabled') ? was : pageStart();
  }, []);

  // The focus is moved before the notice goes, so it never falls to <body>: to the next
  // notice's button, else the one before, else back where the user was.
  const dismiss = useCallback(
    (id: number) => {
      const buttons = Array.from(list.current?.querySelectorAll<HTMLElement>('[data-notice-dismiss]') ?? []);
      const at = buttons.findIndex((b) => b.dataset.noticeDismiss === String(id));
      if (at >= 0 && buttons[at].closest('li')?.contains(document.activeElement)) {
        const next = buttons[at + 1] ?? buttons[at - 1] ?? backOut();
        next?.focus({ preventScroll: true });
      }
      dismissNotice(id);
    },
    [backOut],
  );

  const dismissAll = () => {
    if (list.current?.contains(document.activeElement)) backOut()?.focus({ preventScroll: true });
    dismissAllNotices();
  };

  // The newest is last: it is brought into view when it comes, the older ones scroll above it.
  const scroller = useRef<HTMLDivElement>(null);
  const count = notices.length;
  const seen = useRef(count);
  useLayoutEffect(() => {
    const box = scroller.current;
    if (box && count > seen.current) box.scrollTop = box.scrollHeight;
    seen.current = count;
  }, [count]);

  // Under the page, in room of its own (never over its controls) and under every overlay; at
  // most a third of the window high, the rest scrolled, so every notice and its button stays in reach.
  return (
    <section
      ref={list}
      aria-label={t('notice.list')}
      data-focus-region="notices"
      data-testid="app-notices"
      onFocus={onFocus}
      className={`flex max-h-[33vh] shrink-0 flex-col bg-background ${count > 0 ? 'border-t border-border px-4 py-2' : ''}`}
    >
      <div ref={scroller} className="min-h-0 overflow-y-auto" data-testid="app-notices-scroller">
        {/* Present before anything is added, so each addition is read out; only additions, not the whole list again. */}
        <div role="status" aria-live="polite" aria-atomic="false">
          <ul className="flex flex-col items-end gap-2">
            {notices.map((n) => (
              <NoticeItem key={n.id} notice={n} onDismiss={dismiss} />
            ))}
          </ul>
        </div>
      </div>
      {count > 1 && (
        <div className="flex justify-end pt-1">
          <button
            type="button"
            data-testid="app-notices-dismiss-all"
            data-destructive={false}
            onKeyDown={dropRepeats}
            onClick={dismissAll}
            className="rounded-sm px-1 text-xs text-text-secondary hover:text-text-primary focus-visible:outline focus-visible:outline-2 focus-visible:outline-accent"
          >
            {t('notice.dismissAll')}
          </button>
        </div>
      )}
    </section>
  );
}

// A held key dismisses once: its repeats would go on to the next notice, unread.
const dropRepeats = (e: KeyboardEvent) => {
  if (e.repeat && (e.key === 'Enter' || e.key === ' ')) e.preventDefault();
};

function NoticeItem({ notice, onDismiss }: { notice: Notice; onDismiss: (id: number) => void }) {
  const { t } = useTranslation('common');
  const { told, id } = notice;
  const [held, setHeld] = useState({ pointer: false, focus: false });
  const holding = held.pointer || held.focus;
  useEffect(() => {
    if (told.failed || holding) return undefined;
    const timer = setTimeout(() => onDismiss(id), SUCCESS_NOTICE_MS);
    return () => clearTimeout(timer);
  }, [told.failed, holding, id, onDismiss]);

  const job = saidText(told.job);
  return (
    <li
      data-testid="app-notice"
      data-failed={told.failed}
      onPointerEnter={() => setHeld((h) => ({ ...h, pointer: true }))}
      onPointerLeave={() => setHeld((h) => ({ ...h, pointer: false }))}
      onFocus={() => setHeld((h) => ({ ...h, focus: true }))}
      onBlur={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget)) setHeld((h) => ({ ...h, focus: false }));
      }}
      className="flex w-96 max-w-full items-start gap-2 rounded-lg border border-border bg-surface-raised px-4 py-2.5 text-sm text-text-primary shadow-sm"
    >
      {told.failed ? (
        <AlertCircle className="mt-0.5 h-4 w-4 shrink-0 text-status-red" aria-hidden="true" />
      ) : (
        <CheckCircle2 className="mt-0.5 h-4 w-4 shrink-0 text-status-green" aria-hidden="true" />
      )}
      <div className="min-w-0 flex-1">
        <p className="font-medium" data-testid="app-notice-title">
          {job}
        </p>
        <p className="whitespace-pre-line break-words text-text-secondary" data-testid="app-notice-text">
          {saidText(told.said)}
        </p>
      </div>
      <button
        data-destructive={false}
        type="button"
        data-notice-dismiss={id}
        aria-label={t('notice.dismiss', { job })}
        onKeyDown={dropRepeats}
        onClick={() => onDismiss(id)}
        className="shrink-0 rounded-sm text-text-tertiary hover:text-text-primary focus-visible:outline focus-visible:outline-2 focus-visible:outline-accent"
      >
        <X className="h-4 w-4" aria-hidden="true" />
      </button>
    </li>
  );
}
