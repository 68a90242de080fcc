import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useServerEvent } from '../../api/events';
import { usePolling } from '../../components/usePolling';
import type { Device } from '../../api/records';
import { ComputerSyncSection, useComputerSyncStatus } from '../computerSync';
import {
  duplicateNameIds,
  INITIAL_SNAPSHOT,
  mergeConnection,
  STATUS_POLL_MS,
  type ConnectionSnapshot,
} from './connection';
import { ConnectBox, FirewallNotice, HowToConnect } from './ConnectHelp';
import { PhoneCard } from './PhoneCard';
import { ConnectPhoneQrDialog } from '../warnings/ConnectPhoneQrDialog';
import { DiscoveryWarningCard } from '../warnings/DiscoveryWarningCard';
import { firewallActions } from '../warnings/firewall';
import { useDismissedDiscovery } from '../warnings/useDismissedDiscovery';
import { nativeConfirm, nativeErrorMessage } from '../../shell/nativeDialog';
import { useDevicesStore } from '../../stores/devicesStore';
import { requestAnyStatus, requestJson, requestOk } from '../../api/request';
import { SHARED_WORK, useSharedAction } from '../../api/sharedAction';

/** A display name another phone has: said as such, not as a failed save. */
class AliasTaken extends Error {}

/** The phone the last phone action was on: its failure shows on that card, on this visit or the next. */
let actedOn: string | null = null;

const devicePath = (id: string) => `/api/devices/${encodeURIComponent(id)}`;
const patch = (id: string, body: Record<string, unknown>) =>
  requestAnyStatus(devicePath(id), { method: 'PATCH', body: JSON.stringify(body) });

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

  const [editing, setEditing] = useState<{ id: string; text: string } | null>(null);
  const [qrOpen, setQrOpen] = useState(false);

  const received = snapshot.discoveryWarnings ?? null;
  const { dismissed, dismiss } = useDismissedDiscovery(received);
  const firewall = useMemo(() => firewallActions(reloadStatus), [reloadStatus]);

  const actionFailed = (reason: string) => t('common:error.actionFailed', { error: reason });
  const saveFailed = () => t('phones.alias.saveFailed');

  // One phone action at a time, on any phone: each works from the phone as shown, and the list
  // is read again before the next may start, so a second click never acts on a stale phone.
  // The action outlives the page: a later visit shows it busy, and its failure is said where the user is.
  const action = useSharedAction(SHARED_WORK.phoneAction, '[DevicesPage] phone action failed:');
  const failedOn = action.error !== null ? actedOn : null;
  const start = <T,>(id: string, work: () => Promise<T>, describe: (reason: string, e: unknown) => string, ok?: (value: T) => void) => {
    if (action.busy) return;
    actedOn = id;
    void action.run(work, { ok, describe });
  };

  const toggleAutoAllow = (phone: Device) =>
    start(
      phone.id,
      async () => {
        try {
          await requestOk(devicePath(phone.id), { method: 'PATCH', body: JSON.stringify({ alwaysAllow: !phone.alwaysAllow }) });
        } finally {
          await fetchDevices({ force: true });
        }
      },
      actionFailed,
    );

  const saveAlias = () => {
    if (!editing) return;
    const { id, text } = editing;
    start(
      id,
      async () => {
        const res = await patch(id, { alias: text.trim() });
        if (res.status === 409) throw new AliasTaken();
        if (!res.ok) throw new Error(`HTTP ${res.status}`);
        await fetchDevices({ force: true });
      },
      (_reason, e) => (e instanceof AliasTaken ? t('phones.alias.duplicate') : saveFailed()),
      () => setEditing((e) => (e?.id === id ? null : e)),
    );
  };

  const clearAlias = (phone: Device) =>
    start(
      phone.id,
      async () => {
        const res = await patch(phone.id, { alias: null });
        if (!res.ok) throw new Error(`HTTP ${res.status}`);
        await fetchDevices({ force: true });
      },
      saveFailed,
      () => setEditing(null),
    );

  const forget = (phone: Device) =>
    start(
      phone.id,
      async () => {
        const text =
          phone.totalUploads > 0 ? t('phones.confirmForgetWithFiles', { count: phone.totalUploads }) : t('phones.confirmForgetEmpty');
        let ok: boolean;
        try {
          ok = await nativeConfirm(text, { okLabel: t('common:action.ok'), cancelLabel: t('common:action.cancel') });
        } catch (e) {
          await nativeErrorMessage(e);
          return;
        }
        if (!ok) return;
        try {
          await requestOk(devicePath(phone.id), { method: 'DELETE' });
        } finally {
          await fetchDevices({ force: true });
        }
      },
      actionFailed,
    );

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
              <PhoneCard
                key={phone.id}
                phone={phone}
                duplicateName={duplicates.has(phone.id)}
                error={failedOn === phone.id ? action.error : null}
                editor={
                  editing?.id === phone.id
                    ? {
                        text: editing.text,
                        setText: (text) => setEditing({ id: phone.id, text }),
                        save: saveAlias,
                        cancel: () => setEditing(null),
                      }
                    : null
                }
                busy={action.busy}
                onToggleAutoAllow={() => toggleAutoAllow(phone)}
                onEditAlias={() => {
                  action.clearError();
                  setEditing({ id: phone.id, text: phone.deviceAlias ?? '' });
                }}
                onClearAlias={() => clearAlias(phone)}
                onForget={() => forget(phone)}
              />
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
