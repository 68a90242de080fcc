import { useEffect, useRef, useState } from 'react';
import { useModalLayer } from '../../components/ModalLayer';
import { useTranslation } from 'react-i18next';
import type { PairRequest } from '../../api/records';
import { placeholdersKept, richText } from './richText';

export function ModalFrame({ labelledBy, children, testId }: { labelledBy: string; children: React.ReactNode; testId: string }) {
  // Closes only through its buttons: a click on the dimmed page or Escape does nothing. Above
  // every viewer and dialog of the pages: a phone asking to pair must be seen. It comes unasked
  // (a phone's request, a server event), so it opens on its heading: a key the user was typing
  // elsewhere must not tick "Always allow" or press Allow.
  const ref = useRef<HTMLDivElement>(null);
  useModalLayer(ref, { above: true });
  return (
    <div className="fixed inset-0 z-[500] flex items-center justify-center bg-black/50 p-4">
      <div
        ref={ref}
        role="dialog"
        aria-modal="true"
        aria-labelledby={labelledBy}
        data-testid={testId}
        className="w-full max-w-md rounded-xl border border-border bg-surface p-5 text-text-primary shadow-xl"
      >
        {children}
      </div>
    </div>
  );
}

interface Props {
  request: PairRequest;
  busy: boolean;
  onAllow(alwaysAllow: boolean): void;
  onReject(): void;
}

export function PairRequestDialog({ request, busy, onAllow, onReject }: Props) {
  const { t } = useTranslation('devices');
  const [alwaysAllow, setAlwaysAllow] = useState(false);
  useEffect(() => setAlwaysAllow(false), [request.id]);

  return (
    <ModalFrame labelledBy="pair-request-title" testId="pair-request-dialog">
      <h2 id="pair-request-title" className="text-lg font-semibold">
        {t('pair.title')}
      </h2>
      <p className="mt-2 break-words text-base" data-testid="pair-request-description">
        {richText(t('pair.description', placeholdersKept(['deviceName'])), { deviceName: request.deviceName })}
      </p>
      <p className="mt-2 text-sm text-text-secondary">{t('pair.hint')}</p>
      <label className="mt-4 flex items-start gap-2 text-base">
        <input
          type="checkbox"
          className="mt-1"
          checked={alwaysAllow}
          onChange={(e) => setAlwaysAllow(e.target.checked)}
          data-testid="pair-always-allow"
        />
        <span>
          <span className="block">{t('pair.alwaysAllow')}</span>
          <span className="block text-sm text-text-secondary">{t('pair.alwaysAllowHint')}</span>
        </span>
      </label>
      <div className="mt-5 flex justify-end gap-2">
        <button
          type="button"
          disabled={busy}
          onClick={onReject}
          className="rounded-md border border-border px-4 py-1.5 text-base hover:bg-surface-raised disabled:opacity-50"
          data-testid="pair-reject"
        >
          {t('pair.reject')}
        </button>
        <button
          type="button"
          disabled={busy}
          onClick={() => onAllow(alwaysAllow)}
          className="rounded-md bg-accent px-4 py-1.5 text-base text-white hover:bg-accent-hover disabled:opacity-50"
          data-testid="pair-allow"
        >
          {t('pair.allow')}
        </button>
      </div>
    </ModalFrame>
  );
}
