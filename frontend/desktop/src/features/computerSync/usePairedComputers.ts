// Removing a paired computer (after the user confirms) and adding one by its ID.
import { useState, type FormEvent } from 'react';
import { nativeConfirm, nativeErrorMessage } from '../../shell/nativeDialog';
import { addComputer, removeComputer } from './actions';
import { checkNewPeerId, type DesktopSyncPeer } from './model';
import { messageOf, say, usePanelT } from './panelText';
import type { ComputerSyncVariant } from './variants';

/** `ownId` is this computer's ID, which cannot be paired with itself. */
export function usePairedComputers(ownId: string, variant: ComputerSyncVariant, reload: () => void) {
  const t = usePanelT();
  const { texts, logTag } = variant;
  const [removeError, setRemoveError] = useState<string | null>(null);
  const [idInput, setIdInput] = useState('');
  const [nameInput, setNameInput] = useState('');
  const [adding, setAdding] = useState(false);
  const [addError, setAddError] = useState<string | null>(null);

  const remove = async (peer: DesktopSyncPeer) => {
    let ok: boolean;
    try {
      ok = await nativeConfirm(t(texts.removeConfirm, { name: peer.name }), {
        title: t(texts.removeConfirmTitle),
        okLabel: t(texts.remove),
      });
    } catch (e) {
      await nativeErrorMessage(e, t(texts.removeConfirmFailure));
      return;
    }
    if (!ok) return;
    setRemoveError(null);
    try {
      const failure = await removeComputer(peer.deviceId, say(t, texts.removeFailed));
      if (failure !== null) setRemoveError(failure);
      else reload();
    } catch (e) {
      console.warn(`${logTag} remove computer failed:`, messageOf(e));
    }
  };

  const add = async (event: FormEvent) => {
    event.preventDefault();
    if (adding || idInput.trim() === '') return;
    const check = checkNewPeerId(idInput, ownId);
    if (!check.ok) {
      setAddError(t(check.reason === 'own' ? texts.ownId : texts.invalidId));
      return;
    }
    setAddError(null);
    setAdding(true);
    try {
      const failure = await addComputer(check.deviceId, nameInput.trim() || say(t, texts.defaultName), say(t, texts.addFailed));
      if (failure !== null) setAddError(failure);
      else {
        setIdInput('');
        setNameInput('');
        reload();
      }
    } catch (e) {
      setAddError(messageOf(e));
    } finally {
      setAdding(false);
    }
  };

  return { removeError, remove, idInput, setIdInput, nameInput, setNameInput, adding, addError, add };
}
