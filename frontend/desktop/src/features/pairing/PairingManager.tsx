import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { apiFetch, apiJson } from '../../api/client';
import { errorText } from '../../api/errorText';
import { useServerEventHandler } from '../../api/events';
import { usePolling } from '../../components/usePolling';
import { capDeviceName, isPlainObject, toDevice, toPairRequest, type PairRequest } from '../../api/records';
import { useDevicesStore } from '../../stores/devicesStore';
import { distinctDeviceName, findMergeCandidate, type MergeCandidate } from './mergeCandidate';
import { MergeDeviceDialog } from './MergeDeviceDialog';
import { PairRequestDialog } from './PairRequestDialog';

export const PENDING_POLL_MS = 5_000;
export const NOTICE_MS = 4_000;

type Notice = { key: string; values?: Record<string, string> };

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
  const [busy, setBusy] = useState(false);
  const requestRef = useRef<PairRequest | null>(null);
  const inFlight = useRef(false);
  const noticeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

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
      clearNotice();
      if (!requestRef.current) show(next);
    },
    [clearNotice, show],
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
    (async () => {
      const body = await apiJson('/api/devices');
      if (!isPlainObject(body) || !Array.isArray(body.devices)) throw new Error('devices answer holds no device list');
      const kept = body.devices.filter(isPlainObject).map(toDevice).filter((d) => !d.forgottenAt);
      const self = kept.find((d) => d.id === approved.id);
      if (!self) return;
      const existing = findMergeCandidate(self, kept);
      if (existing) {
        // The server's full name: only what is shown is capped.
        setCandidate({ newDeviceId: approved.id, newDeviceName: self.deviceName, existingDevice: existing });
      }
      refreshDevices();
    })().catch((e: unknown) => console.warn('[PairingManager] merge check failed:', e));
  });

  // A malformed answer is logged like a failed one; it never escapes as an unhandled rejection.
  const pendingPoll = usePolling(
    async (signal) => {
      let list: PairRequest[];
      try {
        list = pendingList(await apiJson('/api/pair/pending', { signal }));
      } catch (e) {
        console.warn('[PairingManager] pending pair poll failed:', e);
        return;
      }
      if (signal.aborted) return;
      const current = requestRef.current;
      if (current) {
        // The user's own answer is on its way; its outcome decides.
        if (inFlight.current) return;
        if (!list.some((r) => r.id === current.id)) {
          show(null);
          setNotice({ key: 'pair.noLongerPending' });
        }
      } else if (list.length > 0) {
        clearNotice();
        show(list[0]!);
      }
    },
    PENDING_POLL_MS,
    { immediate: false },
  );

  const answer = async (kind: 'approve' | 'reject', alwaysAllow: boolean) => {
    const current = requestRef.current;
    if (!current || inFlight.current) return;
    inFlight.current = true;
    setBusy(true);
    try {
      const body = kind === 'approve' ? { requestId: current.id, alwaysAllow } : { requestId: current.id };
      await apiJson(`/api/pair/${kind}`, { method: 'POST', body: JSON.stringify(body) });
      if (requestRef.current?.id === current.id) show(null);
    } catch (e) {
      console.warn(`[PairingManager] ${kind} failed:`, e);
      if (requestRef.current?.id === current.id) show(null);
      setNotice({ key: 'pair.actionFailed' });
    } finally {
      inFlight.current = false;
      setBusy(false);
    }
  };

  const merge = async () => {
    const c = candidate;
    if (!c) return;
    setBusy(true);
    try {
      const res = await apiFetch(`/api/devices/${encodeURIComponent(c.newDeviceId)}/merge`, {
        method: 'POST',
        body: JSON.stringify({ mergeIntoDeviceId: c.existingDevice.id, confirmPhysicalRelocation: true }),
      });
      refreshDevices();
      if (!res.ok) {
        // A refused merge leaves two device records: say so rather than pretend it worked.
        let text = '';
        try {
          text = await res.text();
        } catch {
          text = '';
        }
        console.warn('[PairingManager] merge failed:', `HTTP ${res.status} ${text}`);
        setNotice({ key: 'merge.failed', values: { error: serverErrorText(res.status, text) } });
      }
    } catch (e) {
      console.warn('[PairingManager] merge failed:', e);
      setNotice({ key: 'merge.failed', values: { error: errorText(e) } });
    } finally {
      setCandidate(null);
      setBusy(false);
    }
  };

  const keepBoth = async () => {
    const c = candidate;
    if (!c) return;
    setBusy(true);
    try {
      const name = distinctDeviceName(c.newDeviceName, c.newDeviceId);
      if (name !== c.newDeviceName) {
        await apiJson(`/api/devices/${encodeURIComponent(c.newDeviceId)}`, {
          method: 'PATCH',
          body: JSON.stringify({ name }),
        });
        refreshDevices();
      }
    } catch (e) {
      console.warn('[PairingManager] keep-both rename failed:', e);
      setNotice({ key: 'merge.keepBothRenameFailed' });
    } finally {
      setCandidate(null);
      setBusy(false);
    }
  };

  if (request) {
    return (
      <PairRequestDialog
        request={request}
        busy={busy}
        onAllow={(always) => void answer('approve', always)}
        onReject={() => void answer('reject', false)}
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
            {t(notice.key, notice.values)}
          </div>
        </div>
      )}
      {candidate && (
        <MergeDeviceDialog
          candidate={candidate}
          busy={busy}
          onMerge={() => void merge()}
          onKeepBoth={() => void keepBoth()}
        />
      )}
    </>
  );
}

/** The server's own message from an error answer, short enough for a notice. */
export function serverErrorText(status: number, body: string): string {
  let text = body.trim();
  try {
    const parsed: unknown = JSON.parse(text);
    if (isPlainObject(parsed) && typeof parsed.error === 'string') text = parsed.error;
  } catch {
    // not JSON: keep the text
  }
  const chars = Array.from(text.replace(/\s+/g, ' '));
  const short = chars.length > 200 ? `${chars.slice(0, 199).join('')}…` : chars.join('');
  return short || `HTTP ${status}`;
}
