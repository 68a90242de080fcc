import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useServerEventHandler } from '../../api/events';
import { requestJson, requestOk } from '../../api/request';
import { useAction, useLatest } from '../../api/useRequest';
import { usePolling } from '../../components/usePolling';
import { ApiError } from '../../api/client';
import { capDeviceName, isPlainObject, toDevice, toPairRequest, type PairRequest } from '../../api/records';
import { useDevicesStore } from '../../stores/devicesStore';
import { createAnswerBackoff } from './answerBackoff';
import { distinctDeviceName, findMergeCandidate, type MergeCandidate } from './mergeCandidate';
import { MergeDeviceDialog } from './MergeDeviceDialog';
import { PairRequestDialog } from './PairRequestDialog';

export const PENDING_POLL_MS = 5_000;
export const NOTICE_MS = 4_000;

/** A notice; `reason` is the failure's own short text, shown under it. */
type Notice = { key: string; values?: Record<string, string>; reason?: string };

function pendingList(body: unknown): PairRequest[] {
  if (!isPlainObject(body) || !Array.isArray(body.requests)) throw new Error('pending answer holds no request list');
  return body.requests.filter(isPlainObject).map(toPairRequest).filter((r) => r.id !== '');
}

function approvedDevice(payload: unknown): { id: string; deviceName: string } | null {
  if (!isPlainObject(payload)) return null;
  const id = typeof payload.id === 'number' ? String(payload.id) : typeof payload.id === 'string' ? payload.id : '';
  if (!id) return null;
  return { id, deviceName: capDeviceName(typeof payload.deviceName === 'string' ? payload.deviceName : '') };
}

const refreshDevices = () => void useDevicesStore.getState().fetchDevices({ force: true });

/** Answers phones' pairing requests on every page; mounted once by the app. */
export function PairingManager() {
  const { t } = useTranslation('devices');
  const [request, setRequest] = useState<PairRequest | null>(null);
  const [candidate, setCandidate] = useState<MergeCandidate | null>(null);
  const [notice, setNoticeState] = useState<Notice | null>(null);
  const requestRef = useRef<PairRequest | null>(null);
  // Each has its time limit: a server that never answers cannot hold a dialog that blocks the window.
  // Their failures are said in the notice by `fail`; `error` holds the same failure named.
  const answering = useAction('[PairingManager] answer failed:', (error) => t('pair.answerFailed', { error }));
  const resolving = useAction('[PairingManager] merge failed:', (error) => t('merge.resolveFailed', { error }));
  const mergeCheck = useLatest('[PairingManager] merge check failed:');
  const noticeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // A request whose answer the server refused comes back only after a pause that grows.
  const [backoff] = useState(createAnswerBackoff);

  const show = useCallback((next: PairRequest | null) => {
    requestRef.current = next;
    setRequest(next);
  }, []);

  const clearNotice = useCallback(() => {
    if (noticeTimer.current !== null) clearTimeout(noticeTimer.current);
    noticeTimer.current = null;
    setNoticeState(null);
  }, []);

  const setNotice = useCallback((next: Notice) => {
    if (noticeTimer.current !== null) clearTimeout(noticeTimer.current);
    setNoticeState(next);
    noticeTimer.current = setTimeout(() => {
      noticeTimer.current = null;
      setNoticeState(null);
    }, NOTICE_MS);
  }, []);

  useEffect(
    () => () => {
      if (noticeTimer.current !== null) clearTimeout(noticeTimer.current);
    },
    [],
  );

  const offer = useCallback(
    (next: PairRequest) => {
      if (backoff.held(next.id)) return;
      clearNotice();
      if (!requestRef.current) show(next);
    },
    [backoff, clearNotice, show],
  );

  useServerEventHandler('pair:request', (payload: unknown) => {
    if (!isPlainObject(payload)) return;
    const next = toPairRequest(payload);
    if (next.id) offer(next);
  });

  useServerEventHandler('connected', () => void pendingPoll.reload());

  useServerEventHandler('pair:cancelled', (payload: unknown) => {
    if (!isPlainObject(payload)) return;
    const id = typeof payload.id === 'number' ? String(payload.id) : payload.id;
    if (requestRef.current && id === requestRef.current.id) {
      show(null);
      setNotice({ key: 'pair.noLongerPending' });
    }
  });

  useServerEventHandler('device:approved', (payload: unknown) => {
    const approved = approvedDevice(payload);
    if (!approved) return;
    void mergeCheck.run((signal) => requestJson('/api/devices', { signal }), {
      ok: (body) => {
        if (!isPlainObject(body) || !Array.isArray(body.devices)) {
          console.warn('[PairingManager] merge check failed:', 'devices answer holds no device list');
          return;
        }
        const kept = body.devices.filter(isPlainObject).map(toDevice).filter((d) => !d.forgottenAt);
        const self = kept.find((d) => d.id === approved.id);
        if (!self) return;
        const existing = findMergeCandidate(self, kept);
        if (existing) {
          // The server's full name: only what is shown is capped.
          setCandidate({ newDeviceId: approved.id, newDeviceName: self.deviceName, existingDevice: existing });
        }
        refreshDevices();
      },
    });
  });

  // A malformed answer is logged like a failed one; it never escapes as an unhandled rejection.
  const pendingPoll = usePolling(
    async (signal) => {
      let list: PairRequest[];
      try {
        list = pendingList(await requestJson('/api/pair/pending', { signal }));
      } catch (e) {
        console.warn('[PairingManager] pending pair poll failed:', e);
        return;
      }
      if (signal.aborted) return;
      backoff.keepOnly(list.map((r) => r.id));
      const current = requestRef.current;
      if (current) {
        // The user's own answer is on its way; its outcome decides.
        if (answering.busy) return;
        if (!list.some((r) => r.id === current.id)) {
          show(null);
          setNotice({ key: 'pair.noLongerPending' });
        }
      } else {
        const next = list.find((r) => !backoff.held(r.id));
        if (next) {
          clearNotice();
          show(next);
        }
      }
    },
    PENDING_POLL_MS,
    { immediate: false },
  );

  const answer = (kind: 'approve' | 'reject', alwaysAllow: boolean) => {
    const current = requestRef.current;
    if (!current) return;
    const body = kind === 'approve' ? { requestId: current.id, alwaysAllow } : { requestId: current.id };
    void answering.run(() => requestOk(`/api/pair/${kind}`, { method: 'POST', body: JSON.stringify(body) }), {
      ok: () => {
        backoff.succeeded(current.id);
        if (requestRef.current?.id === current.id) show(null);
      },
      // Closed, and held back from the poll for a growing pause: a server that refuses every
      // answer must not put the dialog back at once and hold the window.
      fail: (reason) => {
        console.warn(`[PairingManager] ${kind} failed:`, reason);
        backoff.failed(current.id);
        if (requestRef.current?.id === current.id) show(null);
        setNotice({ key: 'pair.actionFailed', reason });
      },
    });
  };

  const merge = () => {
    const c = candidate;
    if (!c) return;
    void resolving.run(
      () =>
        requestOk(`/api/devices/${encodeURIComponent(c.newDeviceId)}/merge`, {
          method: 'POST',
          body: JSON.stringify({ mergeIntoDeviceId: c.existingDevice.id, confirmPhysicalRelocation: true }),
        }),
      {
        ok: () => {
          refreshDevices();
          setCandidate(null);
        },
        // A refused merge leaves two device records: say so rather than pretend it worked.
        fail: (error, e) => {
          if (e instanceof ApiError) refreshDevices();
          setCandidate(null);
          setNotice({ key: 'merge.failed', values: { error } });
        },
      },
    );
  };

  const keepBoth = () => {
    const c = candidate;
    if (!c) return;
    const name = distinctDeviceName(c.newDeviceName, c.newDeviceId);
    if (name === c.newDeviceName) {
      setCandidate(null);
      return;
    }
    void resolving.run(
      () => requestOk(`/api/devices/${encodeURIComponent(c.newDeviceId)}`, { method: 'PATCH', body: JSON.stringify({ name }) }),
      {
        ok: () => {
          refreshDevices();
          setCandidate(null);
        },
        fail: (reason) => {
          console.warn('[PairingManager] keep-both rename failed:', reason);
          setCandidate(null);
          setNotice({ key: 'merge.keepBothRenameFailed', reason });
        },
      },
    );
  };

  if (request) {
    return (
      <PairRequestDialog
        request={request}
        busy={answering.busy}
        onAllow={(always) => answer('approve', always)}
        onReject={() => answer('reject', false)}
      />
    );
  }
  return (
    <>
      {notice && (
        <div className="fixed inset-0 z-[500] flex items-center justify-center bg-black/30 p-4">
          <div
            role="status"
            data-testid="pairing-notice"
            className="max-w-sm rounded-lg border border-border bg-surface px-4 py-3 text-center text-base text-text-primary shadow-lg"
          >
            <p>{t(notice.key, notice.values)}</p>
            {notice.reason !== undefined && (
              <p className="mt-1 text-sm text-text-secondary" data-testid="pairing-notice-reason">
                {t('common:error.reason', { error: notice.reason })}
              </p>
            )}
          </div>
        </div>
      )}
      {candidate && (
        <MergeDeviceDialog
          candidate={candidate}
          busy={resolving.busy}
          onMerge={merge}
          onKeepBoth={keepBoth}
        />
      )}
    </>
  );
}
