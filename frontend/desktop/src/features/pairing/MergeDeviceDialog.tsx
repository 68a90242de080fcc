import { useTranslation } from 'react-i18next';
import { capDeviceName } from '../../api/records';
import type { MergeCandidate } from './mergeCandidate';
import { ModalFrame } from './PairRequestDialog';
import { placeholdersKept, richText } from './richText';

interface Props {
  candidate: MergeCandidate;
  busy: boolean;
  onMerge(): void;
  onKeepBoth(): void;
}

export function MergeDeviceDialog({ candidate, busy, onMerge, onKeepBoth }: Props) {
  const { t } = useTranslation('devices');
  const template = t('merge.description', { ...placeholdersKept(['deviceName']), count: candidate.existingDevice.totalUploads });
  return (
    <ModalFrame labelledBy="merge-device-title" testId="merge-device-dialog">
      <h2 id="merge-device-title" className="text-lg font-semibold">
        {t('merge.title')}
      </h2>
      <p className="mt-2 break-words text-base" data-testid="merge-device-description">
        {richText(template, { deviceName: capDeviceName(candidate.newDeviceName) })}
      </p>
      <p className="mt-2 text-sm text-text-secondary">{t('merge.hint')}</p>
      <p className="mt-2 rounded-md bg-status-yellow/10 p-2 text-sm text-warning-text">{t('merge.folderWarning')}</p>
      <div className="mt-5 flex justify-end gap-2">
        <button
          type="button"
          disabled={busy}
          onClick={onKeepBoth}
          className="rounded-md border border-border px-4 py-1.5 text-base hover:bg-surface-raised disabled:opacity-50"
          data-testid="merge-keep-both"
        >
          {t('merge.no')}
        </button>
        <button
          // Moves the files and removes the new device's folder.
          data-destructive
          type="button"
          disabled={busy}
          onClick={onMerge}
          className="rounded-md bg-accent px-4 py-1.5 text-base text-white hover:bg-accent-hover disabled:opacity-50"
          data-testid="merge-use-saved"
        >
          {t('merge.moveIntoCurrent')}
        </button>
      </div>
    </ModalFrame>
  );
}
