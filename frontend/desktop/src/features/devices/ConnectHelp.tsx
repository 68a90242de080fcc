import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useCopyFeedback } from '../../components/useCopyFeedback';
import clsx from 'clsx';
import { ChevronRight } from 'lucide-react';
import { getApiPort } from '../../api/client';
import { windowsHelpApplies } from '../../platform';
import { richText } from '../pairing/richText';
import { phoneAddress } from '../warnings/ConnectPhoneQrDialog';
import { lanDiscoveryKey, localName, type ConnectionSnapshot, type FirewallCode } from './connection';

/** The box that helps a new phone find this computer. */
export function ConnectBox({ snapshot, onShowQr }: { snapshot: ConnectionSnapshot; onShowQr(): void }) {
  const { t } = useTranslation('devices');
  const port = getApiPort();
  // Only an address a phone can dial is offered for copying.
  const address = phoneAddress(snapshot.localIp, port);
  const { copied, copy } = useCopyFeedback();

  return (
    <div className="space-y-3 rounded-lg border-2 border-dashed border-border p-4 text-sm" data-testid="connect-box">
      <div>
        <h3 className="font-semibold text-text-primary">{t('connect.title')}</h3>
        <p className="mt-1 text-text-secondary">{t('connect.description')}</p>
      </div>
      {address !== null ? (
        <div className="flex items-center gap-2">
          <span className="text-text-secondary">{t('connect.ipLabel')}</span>
          <code className="font-mono" data-testid="connect-address">
            {address}
          </code>
          <button type="button" onClick={() => void copy(address)} className="rounded-md border border-border px-2 py-0.5 hover:bg-surface-raised">
            {copied ? t('connect.copied') : t('connect.copy')}
          </button>
        </div>
      ) : (
        <p className="text-text-secondary" data-testid="connect-address">
          {t('connect.ipUnavailable')}
        </p>
      )}
      {snapshot.hostname !== '' && (
        <div className="flex items-center gap-2">
          <span className="text-text-secondary">{t('connect.hostnameLabel')}</span>
          <code className="font-mono" data-testid="connect-hostname">
            {localName(snapshot.hostname, port)}
          </code>
        </div>
      )}
      <div className="flex items-center gap-2" data-testid="connect-discovery">
        <span
          className={clsx('inline-block h-2.5 w-2.5 rounded-full', snapshot.discovery === 'ok' ? 'bg-status-green' : 'bg-status-red')}
          aria-hidden
        />
        <span>{t(lanDiscoveryKey(snapshot))}</span>
      </div>
      <button
        type="button"
        disabled={address === null}
        title={address === null ? t('qr.errorNoIp') : undefined}
        onClick={onShowQr}
        className="w-full rounded-md bg-accent px-3 py-2 font-medium text-white hover:bg-accent-hover disabled:opacity-50"
        data-testid="connect-show-qr"
      >
        {t('connect.showQR')}
      </button>
      <p className="text-xs text-text-secondary">{t('connect.sameWifiNote')}</p>
    </div>
  );
}

const HOW_TO_STEPS = ['howTo.step1', 'howTo.step2', 'howTo.step3', 'howTo.step4', 'howTo.step5'] as const;

export function HowToConnect() {
  const { t } = useTranslation('devices');
  const [open, setOpen] = useState(false);
  return (
    <div className="text-sm">
      <button
        type="button"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        className="inline-flex items-center gap-1 text-accent hover:underline"
        data-testid="how-to-toggle"
      >
        {t('howTo.toggle')}
        <ChevronRight className={clsx('h-4 w-4 transition-transform', open && 'rotate-90')} aria-hidden />
      </button>
      {open && (
        <ol className="mt-2 list-decimal space-y-1 pl-5" data-testid="how-to-steps">
          {HOW_TO_STEPS.map((key) => (
            <li key={key}>{richText(t(key), {})}</li>
          ))}
        </ol>
      )}
    </div>
  );
}

export function FirewallNotice({ code, platform = null }: { code: FirewallCode; platform?: string | null }) {
  const { t } = useTranslation('devices');
  return (
    <div className="rounded-lg border border-status-yellow/60 bg-status-yellow/10 p-4 text-sm" data-testid="firewall-notice">
      <h3 className="font-semibold text-warning-text">{t('firewall.title')}</h3>
      <p className="mt-1">{t(`firewall.${code}.description`)}</p>
      {/* The fixes are Windows Settings and netsh steps. */}
      {windowsHelpApplies(platform) && <p className="mt-2 break-words font-mono text-xs">{t(`firewall.${code}.fix`)}</p>}
    </div>
  );
}
