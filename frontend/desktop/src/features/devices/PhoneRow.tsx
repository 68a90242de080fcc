// One phone's card with its actions. A phone's work is keyed by the phone, so one phone's
// held action neither holds nor silences another's; each card shows its own busy state and
// failure, on this visit or the next, and a failure after leaving is said where the user is.
import type { Dispatch, SetStateAction } from 'react';
import { useTranslation } from 'react-i18next';
import type { Device } from '../../api/records';
import { requestAnyStatus, requestOk } from '../../api/request';
import { phoneWork, useSharedAction, type Said, type SharedOutcome, type Words } from '../../api/sharedAction';
import { nativeConfirm, nativeErrorMessage } from '../../shell/nativeDialog';
import { useDevicesStore } from '../../stores/devicesStore';
import { PhoneCard } from './PhoneCard';

/** A display name another phone has: said as such, not as a failed save. */
class AliasTaken extends Error {}
// A name the server refused as taken says so; any other failure to save or clear it has its own line.
const aliasRefusal = (e: unknown): Said => (e instanceof AliasTaken ? { key: 'devices:phones.alias.duplicate' } : { key: 'devices:phones.alias.saveFailed' });

const devicePath = (id: string) => `/api/devices/${encodeURIComponent(id)}`;
const patch = (id: string, body: Record<string, unknown>) =>
  requestAnyStatus(devicePath(id), { method: 'PATCH', body: JSON.stringify(body) });

export type AliasEditing = { id: string; text: string } | null;

interface Props {
  phone: Device;
  duplicateName: boolean;
  editing: AliasEditing;
  setEditing: Dispatch<SetStateAction<AliasEditing>>;
}

export function PhoneRow({ phone, duplicateName, editing, setEditing }: Props) {
  const { t } = useTranslation('devices');
  const fetchDevices = useDevicesStore((s) => s.fetchDevices);
  const work = phoneWork(phone.id, phone.displayName || phone.deviceAlias || phone.deviceName);
  // One action at a time on this phone: each works from the phone as shown, and the list is
  // read again before the next may start, so a second click never acts on a stale phone.
  const action = useSharedAction(work, '[DevicesPage] phone action failed:', { showsError: true });
  const start = <T,>(job: Words, run: () => Promise<T>, outcome: SharedOutcome<T> = {}) => {
    if (action.busy) return;
    void action.run(run, { job, ...outcome });
  };

  const toggleAutoAllow = () =>
    start(work.jobs.autoAllow, async () => {
      try {
        await requestOk(devicePath(phone.id), { method: 'PATCH', body: JSON.stringify({ alwaysAllow: !phone.alwaysAllow }) });
      } finally {
        await fetchDevices({ force: true });
      }
    });

  const saveAlias = () => {
    if (editing?.id !== phone.id) return;
    const { id, text } = editing;
    const alias = text.trim();
    start(
      work.jobs.alias,
      async () => {
        const res = await patch(id, { alias });
        if (res.status === 409) throw new AliasTaken();
        if (!res.ok) throw new Error(`HTTP ${res.status}`);
        await fetchDevices({ force: true });
      },
      // An empty name gives the phone back its own; shown wherever the phone is while it is saved.
      { describe: aliasRefusal, saving: alias || phone.deviceName, ok: () => setEditing((e) => (e?.id === id ? null : e)) },
    );
  };

  const clearAlias = () =>
    start(
      work.jobs.clearAlias,
      async () => {
        const res = await patch(phone.id, { alias: null });
        if (!res.ok) throw new Error(`HTTP ${res.status}`);
        await fetchDevices({ force: true });
      },
      { describe: aliasRefusal, saving: phone.deviceName, ok: () => setEditing(null) },
    );

  const forget = () =>
    start(work.jobs.forget, async () => {
      const text = phone.totalUploads > 0 ? t('phones.confirmForgetWithFiles', { count: phone.totalUploads }) : t('phones.confirmForgetEmpty');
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
    });

  return (
    <PhoneCard
      phone={phone}
      duplicateName={duplicateName}
      error={action.error}
      saving={action.saving}
      editor={
        editing?.id === phone.id
          ? {
              text: editing.text,
              setText: (text) => setEditing({ id: phone.id, text }),
              save: saveAlias,
              // A name being saved stays in its field until the answer: the old name is not put back meanwhile.
              cancel: () => {
                if (!action.busy) setEditing(null);
              },
            }
          : null
      }
      busy={action.busy}
      onToggleAutoAllow={toggleAutoAllow}
      onEditAlias={() => {
        action.clearError();
        setEditing({ id: phone.id, text: phone.deviceAlias ?? '' });
      }}
      onClearAlias={clearAlias}
      onForget={forget}
    />
  );
}
