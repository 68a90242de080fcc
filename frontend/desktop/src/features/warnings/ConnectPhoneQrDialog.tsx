import { useEffect, useRef, useState } from 'react';
import { useModalLayer } from '../../components/ModalLayer';
import { useTranslation } from 'react-i18next';
import { useCopyFeedback } from '../../components/useCopyFeedback';
import QRCode from 'qrcode';
import { getApiPort } from '../../api/client';
import { requestJson } from '../../api/request';
import { toServerStatus } from '../../api/records';
import { useLatest } from '../../api/useRequest';

type QrState = { kind: 'loading' } | { kind: 'error'; key: string } | { kind: 'ready'; address: string; image: string };

// An address the phone can reach: dotted IPv4 or a bracket-free IPv6 literal.
const IPV4 = /^(?:(?:25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)\.){3}(?:25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)$/;

export function phoneAddress(localIp: string | null, port: number): string | null {
  if (!localIp) return null;
  const ip = localIp.trim();
  if (IPV4.test(ip)) return `http://${ip}:${port}`;
  if (/^[0-9a-fA-F:]+$/.test(ip) && ip.includes(':') && ip.length <= 39) return `http://[${ip}]:${port}`;
  return null;
}

/** The address a phone can use to reach this computer, as text and QR code. */
export function ConnectPhoneQrDialog({ onClose }: { onClose(): void }) {
  const { t } = useTranslation('devices');
  const [state, setState] = useState<QrState>({ kind: 'loading' });
  const { copied, copy } = useCopyFeedback();

  const code = useLatest('[ConnectPhoneQrDialog] QR code failed:');

  useEffect(() => {
    void code.run(
      async (signal): Promise<QrState> => {
        const status = toServerStatus(await requestJson('/api/status', { signal }));
        if (!status.localIp) return { kind: 'error', key: 'qr.errorNoIp' };
        const address = phoneAddress(status.localIp, getApiPort());
        if (!address) throw new Error(`unusable local address ${JSON.stringify(status.localIp)}`);
        return { kind: 'ready', address, image: await QRCode.toDataURL(address) };
      },
      { ok: setState, fail: () => setState({ kind: 'error', key: 'qr.errorFailed' }) },
    );
  }, [code]);

  const layerRef = useRef<HTMLDivElement>(null);
  useModalLayer(layerRef, { onEscape: onClose, asked: true });
  return (
    <div ref={layerRef} className="fixed inset-0 z-50 flex items-center justify-center bg-black/50 p-4">
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby="connect-qr-title"
        data-testid="connect-phone-qr-dialog"
        className="w-full max-w-sm rounded-xl border border-border bg-surface p-5 text-text-primary shadow-xl"
      >
        <div className="flex items-center justify-between">
          <h2 id="connect-qr-title" className="text-lg font-semibold">
            {t('qr.title')}
          </h2>
          <button type="button" aria-label={t('qr.close')} onClick={onClose} className="rounded px-2 text-lg hover:bg-surface-raised">
            ✕
          </button>
        </div>
        <div className="mt-4 flex flex-col items-center gap-3 text-center">
          {state.kind === 'error' && (
            <p className="text-base text-status-red" role="alert" data-testid="connect-qr-error">
              {t(state.key)}
            </p>
          )}
          {state.kind === 'loading' && (
            <div className="h-12 w-12 animate-spin rounded-full border-4 border-border border-t-accent" role="status" />
          )}
          {state.kind === 'ready' && (
            <>
              <img src={state.image} width={192} height={192} alt={t('qr.imageAlt')} data-testid="connect-qr-image" />
              <p className="text-sm text-text-secondary">{t('qr.instructions')}</p>
              <div className="flex items-center gap-2">
                <code className="font-mono text-sm" data-testid="connect-qr-address">
                  {state.address}
                </code>
                <button
                  type="button"
                  aria-label={t('qr.copyAddress')}
                  onClick={() => void copy(state.address)}
                  className="rounded-md border border-border px-2 py-0.5 text-sm hover:bg-surface-raised"
                >
                  {copied ? t('connect.copied') : t('connect.copy')}
                </button>
              </div>
            </>
          )}
        </div>
      </div>
    </div>
  );
}
