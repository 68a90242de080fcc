import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useServerEvent } from '../../api/events';
import { usePolling } from '../../components/usePolling';
import { ComputerSyncSection, useComputerSyncStatus } from '../computerSync';
import {
  duplicateNameIds,
  INITIAL_SNAPSHOT,
  mergeConnection,
  STATUS_POLL_MS,
  type ConnectionSnapshot,
} from './connection';
import { ConnectBox, FirewallNotice, HowToConnect } from './ConnectHelp';
import { PhoneRow, type AliasEditing } from './PhoneRow';
import { ConnectPhoneQrDialog } from '../warnings/ConnectPhoneQrDialog';
import { DiscoveryWarningCard } from '../warnings/DiscoveryWarningCard';
import { firewallActions } from '../warnings/firewall';
import { useDismissedDiscovery } from '../warnings/useDismissedDiscovery';
import { useDevicesStore } from '../../stores/devicesStore';
import { requestJson } from '../../api/request';

/** The connection snapshot: the page's own status reads every 30 s, plus each health event. */
function useConnectionSnapshot() {
  const [snapshot, setSnapshot] = useState<ConnectionSnapshot>(INITIAL_SNAPSHOT);
  const health = useServerEvent<unknown>('system:health');
  const { refresh: reload } = usePolling(async (signal) => {
    try {
      const body = await requestJson('/api/status', { signal });
      if (!signal.aborted) setSnapshot((p) => mergeConnection(p, body, 'empty'));
    } catch (e) {
      console.warn('[DevicesPage] status read failed:', e);
    }
  }, STATUS_POLL_MS);

  // Each health event also joins the kept snapshot, so a later status read merges onto it.
  useEffect(() => {
    if (health !== undefined) setSnapshot((p) => mergeConnection(p, health, 'preserve'));
  }, [health]);

  const shown = useMemo(() => (health === undefined ? snapshot : mergeConnection(snapshot, health, 'preserve')), [snapshot, health]);
  return { snapshot: shown, reload };
}

export function DevicesPage() {
  const { t } = useTranslation('devices');
  const { snapshot, reload: reloadStatus } = useConnectionSnapshot();
  const { status: syncStatus, reload: reloadSync } = useComputerSyncStatus();
  const allDevices = useDevicesStore((s) => s.devices);
  const devicesLoaded = useDevicesStore((s) => s.loaded);
  const devicesError = useDevicesStore((s) => s.error);
  const fetchDevices = useDevicesStore((s) => s.fetchDevices);
  const phones = useMemo(() => allDevices.filter((d) => !d.forgottenAt), [allDevices]);
  const duplicates = useMemo(() => duplicateNameIds(phones), [phones]);

  const [editing, setEditing] = useState<AliasEditing>(null);
  const [qrOpen, setQrOpen] = useState(false);

  const received = snapshot.discoveryWarnings ?? null;
  const { dismissed, dismiss } = useDismissedDiscovery(received);
  const firewall = useMemo(() => firewallActions(reloadStatus), [reloadStatus]);

  const warnings = (snapshot.discoveryWarnings ?? []).filter((w) => w.code !== 'MDNS_OFFLINE' && !dismissed.has(w.code));
  const hasWarningList = (snapshot.discoveryWarnings ?? []).length > 0;

  return (
    <div className="mx-auto max-w-3xl space-y-6 p-6">
      <h1 className="text-2xl font-semibold text-text-primary">{t('title')}</h1>

      {hasWarningList ? (
        warnings.length > 0 && (
          <div className="space-y-3">
            {warnings.map((w) => (
              <DiscoveryWarningCard
                key={w.code}
                warning={w}
                platform={snapshot.platform ?? null}
                onDismiss={dismiss}
                firewall={w.code === 'FIREWALL_RULE_MISSING' ? firewall : undefined}
              />
            ))}
          </div>
        )
      ) : snapshot.firewallWarning !== null ? (
        <FirewallNotice code={snapshot.firewallWarning} platform={snapshot.platform ?? null} />
      ) : null}

      <section data-testid="devices-phones-section" className="space-y-3">
        <h2 className="text-lg font-semibold text-text-primary">{t('phones.title')}</h2>
        {devicesError !== null && (
          <div role="alert" className="flex flex-wrap items-center gap-3 text-sm text-status-red" data-testid="phones-load-error">
            <span>{t(devicesLoaded ? 'phones.refreshFailed' : 'phones.loadFailed', { error: devicesError })}</span>
            <button
              type="button"
              onClick={() => void fetchDevices({ force: true })}
              className="rounded-md border border-border px-2 py-0.5 text-text-primary hover:bg-surface-raised"
            >
              {t('common:pageError.retry')}
            </button>
          </div>
        )}
        {!devicesLoaded ? (
          devicesError === null && <p className="text-sm text-text-secondary">{t('common:state.loading')}</p>
        ) : phones.length === 0 ? (
          <div className="space-y-2 rounded-lg border border-border bg-surface p-4" data-testid="phones-empty">
            <p className="font-medium">{t('phones.empty.title')}</p>
            <p className="text-sm text-text-secondary">{t('phones.empty.description')}</p>
            <HowToConnect />
          </div>
        ) : (
          <ul className="space-y-3">
            {phones.map((phone) => (
              <PhoneRow key={phone.id} phone={phone} duplicateName={duplicates.has(phone.id)} editing={editing} setEditing={setEditing} />
            ))}
          </ul>
        )}
        {syncStatus?.isBackupCopy ? (
          <div className="rounded-lg border border-accent/40 bg-accent-subtle p-4 text-sm" data-testid="phone-sync-primary-only">
            <p className="font-semibold">{t('desktopSync.role.phoneSyncPrimaryOnlyTitle')}</p>
            <p className="mt-1 text-text-secondary">{t('desktopSync.role.phoneSyncPrimaryOnlyDescription')}</p>
          </div>
        ) : (
          <ConnectBox snapshot={snapshot} onShowQr={() => setQrOpen(true)} />
        )}
      </section>

      <ComputerSyncSection status={syncStatus} reload={reloadSync} />

      {qrOpen && <ConnectPhoneQrDialog onClose={() => setQrOpen(false)} />}
    </div>
  );
}
