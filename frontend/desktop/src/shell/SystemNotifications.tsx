import { useEffect, useRef } from 'react';
import { useServerEventHandler } from '../api/events';
import { useLatest } from '../api/useRequest';
import { capDeviceName, isPlainObject, toPairRequest, type PairRequest } from '../api/records';
import { requestJson } from '../api/request';
import i18n from '../i18n';
import { ensureNotificationPermission, systemNotify } from './systemNotify';

const PENDING_READ_MS = 8_000;

// Notification texts follow the window's language.
export function pairingNotificationBody(deviceName: string): string {
  const name = capDeviceName(deviceName) || i18n.t('common:notify.pairing.aPhone');
  return i18n.t('common:notify.pairing.body', { name });
}

/** Null when there is nothing worth telling (no count, or zero). */
export function syncDoneNotificationBody(payload: unknown): string | null {
  if (!isPlainObject(payload)) return null;
  const count = payload.filesReceived;
  if (typeof count !== 'number' || !Number.isFinite(count) || count <= 0) return null;
  const name = typeof payload.deviceName === 'string' ? capDeviceName(payload.deviceName) : '';
  return name ? i18n.t('common:notify.synced.bodyFrom', { count, name }) : i18n.t('common:notify.synced.body', { count });
}

/** Turns pairing requests and finished syncs into system notifications. Renders nothing. */
export function SystemNotifications(): null {
  const notified = useRef(new Set<string>());

  useEffect(() => {
    void ensureNotificationPermission();
  }, []);

  const notifyPairing = (req: PairRequest): void => {
    if (!req.id || notified.current.has(req.id)) return;
    notified.current.add(req.id);
    void systemNotify(i18n.t('common:notify.pairing.title'), pairingNotificationBody(req.deviceName), 'critical');
  };

  useServerEventHandler('pair:request', (payload: unknown) => {
    if (isPlainObject(payload)) notifyPairing(toPairRequest(payload));
  });

  // Requests that came while the stream was down; a newer connect replaces the read out.
  const pending = useLatest('[SystemNotifications] pending pair read failed:');
  useServerEventHandler('connected', () => {
    void pending.run((signal) => requestJson('/api/pair/pending', { signal, timeLimitMs: PENDING_READ_MS }), {
      ok: (body) => {
        if (!isPlainObject(body) || !Array.isArray(body.requests)) return;
        const next = body.requests
          .filter(isPlainObject)
          .map(toPairRequest)
          .find((r) => r.id && !notified.current.has(r.id));
        if (next) notifyPairing(next);
      },
      // Pending requests still show in the pairing dialog.
    });
  });

  useServerEventHandler('sync:done', (payload: unknown) => {
    const body = syncDoneNotificationBody(payload);
    if (body) void systemNotify(i18n.t('common:notify.synced.title'), body, 'informational');
  });

  return null;
}
