import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { failureLine } from '../../api/errorText';
import { toDesktopSyncStatus, toServerStatus, type DesktopSyncStatus } from '../../api/records';
import { requestJson, requestOk } from '../../api/request';
import { useAction } from '../../api/useRequest';
import { useServerRead } from '../../api/useServerRead';
import { callShell } from '../../shell/bridge';
import {
  commandErrorText,
  currentPort,
  initialPortText,
  lanPolicyState,
  portFromInput,
  portRange,
  toSyncPortAnswer,
  type SyncPortAnswer,
} from './connection';
import { waitForServer } from './storage';
import { Toggle } from './Toggle';


export function ConnectionTab() {
  const { t } = useTranslation('settings');
  return (
    <div className="max-w-2xl space-y-6" data-testid="connection-tab">
      <header>
        <h2 className="text-xl font-semibold text-text-primary">{t('connection.title')}</h2>
        <p className="mt-1 text-sm text-text-secondary">{t('connection.description')}</p>
      </header>
      <SyncthingNetworkPolicySection />
      <SyncPortSection />
      <DiscoverySection />
    </div>
  );
}

const TAG = '[SyncthingNetworkPolicySection]';

export function SyncthingNetworkPolicySection() {
  const { t } = useTranslation('settings');
  const [status, setStatus] = useState<DesktopSyncStatus | null>(null);
  const [loadFailed, setLoadFailed] = useState(false);
  const retrying = useAction(`${TAG} Could not retry LAN-only protection:`, (error) => t('connection.lanPolicy.retryFailed', { error }));

  const loaded = (next: DesktopSyncStatus) => {
    setStatus(next);
    setLoadFailed(false);
  };
  const failed = (failureText: string) => (_text: string, e: unknown) => {
    console.error(failureText, e);
    setLoadFailed(true);
  };
  // The server may have restarted and applied (or lost) the policy meanwhile: it is read again on reconnect.
  const read = useServerRead(TAG, async (signal) => toDesktopSyncStatus(await requestJson('/api/sync/status', { signal })), {
    ok: loaded,
    fail: failed(`${TAG} Could not load Syncthing network status:`),
  });

  // A refused retry reads the status again: what it shows then is the answer.
  const retry = () =>
    retrying.run(async () => {
      try {
        const next = toDesktopSyncStatus(await requestJson('/api/sync/retry-lan-policy', { method: 'POST' }));
        read.cancel();
        loaded(next);
      } catch (e) {
        console.error(`${TAG} Could not retry LAN-only protection:`, e);
        await read.reload({ ok: loaded, fail: failed(`${TAG} Could not reload Syncthing network status:`) });
      }
    });

  const state = lanPolicyState(status, loadFailed);
  return (
    <section className="rounded-lg border border-border p-4" data-testid="lan-policy" data-state={state}>
      <h3 className="mb-1 text-base font-medium text-text-primary">{t('connection.lanPolicy.title')}</h3>
      {state === 'verified' && <p className="text-sm text-status-green">{t('connection.lanPolicy.verified')}</p>}
      {state === 'verifying' && <p className="text-sm text-text-secondary">{t('connection.lanPolicy.verifying')}</p>}
      {state === 'notInstalled' && <p className="text-sm text-text-secondary">{t('connection.lanPolicy.notInstalled')}</p>}
      {state === 'unavailable' && <p className="text-sm text-warning-text">{t('connection.lanPolicy.unavailable')}</p>}
      {state === 'failed' && (
        <div className="space-y-2">
          <p className="text-sm text-status-red">{t('connection.lanPolicy.failure')}</p>
          <p className="text-sm text-text-secondary">{t('connection.lanPolicy.phoneStillAvailable')}</p>
          <button
            type="button"
            disabled={retrying.busy}
            onClick={() => void retry()}
            className="rounded-md border border-border px-3 py-1 text-sm text-text-primary hover:bg-surface-raised disabled:opacity-50"
          >
            {retrying.busy ? t('connection.lanPolicy.retrying') : t('connection.lanPolicy.retry')}
          </button>
        </div>
      )}
    </section>
  );
}

export function SyncPortSection() {
  const { t } = useTranslation('settings');
  const [answer, setAnswer] = useState<SyncPortAnswer | null>(null);
  const [input, setInput] = useState('');
  const [editing, setEditing] = useState(false);
  // A read that comes while the user types must not replace the typed text.
  const editingRef = useRef(false);
  editingRef.current = editing;
  const action = useAction('[SettingsPage] sync port change failed:', (error) => t('common:error.saveFailed', { error }));
  const { busy, error, setError } = action;
  // The server may have come back after a restart, on another port: what it says now is the port.
  const read = useServerRead(
    '[SettingsPage] sync port read failed:',
    async (signal) => toSyncPortAnswer(await requestJson('/api/settings/sync-port', { signal })),
    {
      ok: (a) => {
        setAnswer(a);
        if (!editingRef.current) setInput(initialPortText(a));
        setError(null);
      },
      fail: (_text, e) => setError(failureLine('load', e)),
    },
  );

  const save = () =>
    action.run(
      async () => toSyncPortAnswer(await requestJson('/api/settings/sync-port', { method: 'POST', body: JSON.stringify({ port: portFromInput(input) }) })),
      {
        ok: (a) => {
          read.cancel();
          setAnswer(a);
          setEditing(false);
        },
      },
    );

  const returnToDefault = () =>
    action.run(async () => toSyncPortAnswer(await requestJson('/api/settings/sync-port', { method: 'DELETE' })), {
      ok: (a) => {
        read.cancel();
        setAnswer(a);
        setInput(a.defaultPort === null ? '' : String(a.defaultPort));
        setEditing(false);
      },
    });

  const restartNow = () =>
    action.run(
      async () => {
        await callShell('restart_backend');
        // The shell answers once the new server is spawned, not once it listens; it may listen on the new port.
        if (!(await waitForServer())) return false;
        await read.reload();
        return true;
      },
      {
        ok: (ready) => {
          if (!ready) setError(t('syncFolder.restart.timeout'));
        },
        fail: (_text, e) => setError(commandErrorText(e)),
      },
    );

  const [min, max] = portRange(answer);
  const port = currentPort(answer);
  const button = 'rounded-md border border-border px-3 py-1 text-sm text-text-primary hover:bg-surface-raised disabled:opacity-50';

  return (
    <section className="space-y-3 rounded-lg border border-border p-4" data-testid="sync-port">
      <div className="flex items-start justify-between gap-4">
        <div>
          <h3 className="text-base font-medium text-text-primary">{t('syncPort.title')}</h3>
          <p className="text-sm text-text-secondary">{t('syncPort.description')}</p>
        </div>
        <span className="rounded bg-surface-raised px-2 py-0.5 font-mono text-xs text-text-secondary" data-testid="sync-port-badge">
          {port ?? '—'}
        </span>
      </div>
      <div className="grid grid-cols-2 gap-2">
        <div className="rounded-md border border-border px-3 py-2">
          <p className="text-xs text-text-tertiary">{t('syncPort.current')}</p>
          <p className="text-sm text-text-primary" data-testid="sync-port-current">
            {port === null ? '—' : t('syncPort.value', { port })}
          </p>
        </div>
        <div className="rounded-md border border-border px-3 py-2">
          <p className="text-xs text-text-tertiary">{t('syncPort.mode')}</p>
          <p className="text-sm text-text-primary" data-testid="sync-port-mode">
            {answer === null ? '—' : answer.portMode === 'user_selected' ? t('syncPort.mode.userSelected') : t('syncPort.mode.default')}
          </p>
        </div>
      </div>

      {editing && (
        <div className="space-y-2">
          <label htmlFor="sync-port-input" className="block text-sm text-text-secondary">
            {t('syncPort.changeLabel')}
          </label>
          <input
            id="sync-port-input"
            type="number"
            inputMode="numeric"
            value={input}
            onChange={(e) => setInput(e.target.value)}
            className="w-40 rounded-md border border-border bg-surface px-2 py-1 font-mono text-sm text-text-primary"
          />
          <p className="text-xs text-text-tertiary">{t('syncPort.range', { min, max })}</p>
          <div className="flex gap-2">
            <button type="button" className={button} disabled={busy} onClick={() => void save()}>
              {busy ? t('syncPort.saving') : t('syncPort.save')}
            </button>
            <button type="button" className={button} onClick={() => setEditing(false)}>
              {t('syncPort.cancel')}
            </button>
          </div>
        </div>
      )}

      {answer?.restartRequired && (
        <div className="rounded-md border border-status-yellow/40 bg-status-yellow/10 p-3" data-testid="sync-port-restart">
          <p className="text-sm text-warning-text">{t('syncPort.restartRequired')}</p>
          <button type="button" className={`mt-2 ${button}`} disabled={busy} onClick={() => void restartNow()}>
            {t('syncPort.restartNow')}
          </button>
        </div>
      )}

      {error !== null && (
        <p className="text-sm text-status-red" data-testid="sync-port-error">
          {error}
        </p>
      )}

      <div className="flex gap-2">
        <button type="button" className={button} onClick={() => setEditing(true)}>
          {t('syncPort.change')}
        </button>
        <button type="button" className={button} disabled={busy || answer?.selectedPort == null} onClick={() => void returnToDefault()}>
          {t('syncPort.returnToDefault')}
        </button>
      </div>
    </section>
  );
}

export function DiscoverySection() {
  const { t } = useTranslation('settings');
  // Unknown until the server has said: the switch never shows a default as its state.
  const [enabled, setEnabled] = useState<boolean | null>(null);
  const [readError, setReadError] = useState<string | null>(null);
  // One change at a time (the switch is disabled meanwhile), so the last answer is the server's state.
  const change = useAction('[SettingsPage] update beacon setting failed:', (error) => t('common:error.saveFailed', { error }));

  // Read again on reconnect: a restarted server may have another setting.
  const { reload: readStatus, cancel: dropRead } = useServerRead('[SettingsPage] load beacon setting failed:', (signal) => requestJson('/api/status', { signal }), {
    ok: (raw) => {
      const { beaconEnabled } = toServerStatus(raw);
      if (beaconEnabled !== undefined) setEnabled(beaconEnabled);
      setReadError(null);
    },
    fail: (text) => setReadError(t('common:error.loadFailed', { error: text })),
  });

  const toggle = () =>
    void change
      .run(async () => {
        if (enabled === null) return;
        // An older read must not put back the state the user just left.
        dropRead();
        const next = !enabled;
        setEnabled(next);
        try {
          await requestOk('/api/settings/beacon', {
            method: 'POST',
            headers: { 'Content-Type': 'application/json' },
            body: JSON.stringify({ enabled: next }),
          });
        } catch (e) {
          setEnabled(!next);
          throw e;
        }
      })
      .then(() => readStatus());

  return (
    <section className="space-y-3 rounded-lg border border-border p-4" data-testid="discovery">
      <div>
        <h3 className="text-base font-medium text-text-primary">{t('appearance.network.title')}</h3>
        <p className="text-sm text-text-secondary">{t('appearance.network.description')}</p>
      </div>
      <div className="flex items-center justify-between gap-4">
        <div>
          <p className="text-sm text-text-primary">{t('appearance.beacon.label')}</p>
          <p className="whitespace-pre-line text-xs text-text-secondary">{t('appearance.beacon.description')}</p>
        </div>
        <Toggle
          on={enabled}
          label={t('appearance.beacon.ariaLabel')}
          onToggle={toggle}
          disabled={change.busy || enabled === null}
          testId="beacon-toggle"
        />
      </div>
      {readError !== null && (
        <p role="alert" className="text-xs text-status-red" data-testid="beacon-read-error">
          {readError}
        </p>
      )}
      {change.error !== null && (
        <p role="alert" className="text-xs text-status-red">
          {change.error}
        </p>
      )}
    </section>
  );
}
