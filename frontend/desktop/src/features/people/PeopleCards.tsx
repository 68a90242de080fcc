// The small parts of the people page: a hidden group, the page's notice and the rebuild screen.
import clsx from 'clsx';
import { useTranslation } from 'react-i18next';
import { useAction } from '../../api/useRequest';
import type { FaceRebuildStatus, HiddenGroup } from './model';
import { useFaceCrops } from './useFaceCrops';

export function HiddenGroupRow({ group, onRestore }: { group: HiddenGroup; onRestore: () => Promise<void> }) {
  const { t } = useTranslation('people');
  const restore = useAction('[PEOPLE] restore hidden group failed:', (error) => t('common:error.saveFailed', { error }));
  const crops = useFaceCrops(group.coverFaceId === null ? [] : [group.coverFaceId]);
  const cover = crops.status === 'ready' ? crops.crops[0] : undefined;
  return (
    <li data-testid="hidden-group" data-cluster-id={String(group.clusterId)} className="flex items-center gap-3 py-1">
      {cover ? <img src={cover.src} alt="" data-face-crop={String(cover.faceId)} className="h-8 w-8 rounded-full object-cover" /> : <span className="h-8 w-8 rounded-full bg-surface-raised" />}
      <span className="text-sm text-text-secondary">{t('hidden.group', { count: group.faceCount })}</span>
      {restore.error !== null && (
        <span role="alert" className="text-xs text-status-red">
          {restore.error}
        </span>
      )}
      <button type="button" disabled={restore.busy} onClick={() => void restore.run(onRestore)} className="ml-auto rounded-md px-2 py-1 text-sm text-accent hover:bg-surface-raised disabled:opacity-50">
        {t('hidden.restore')}
      </button>
    </li>
  );
}

export function PeopleNotice({ text, onClose }: { text: string; onClose: () => void }) {
  const { t } = useTranslation('people');
  return (
    <div data-testid="people-merge-notice" role="status" className="flex items-center gap-2 rounded-md bg-accent-subtle px-3 py-2 text-sm text-text-primary">
      <span className="flex-1">{text}</span>
      <button type="button" aria-label={t('notice.dismiss')} onClick={onClose} className="px-1 text-text-secondary">
        ×
      </button>
    </div>
  );
}

export function PeopleRebuildScreen({ status, error }: { status: FaceRebuildStatus | null; error: string | null }) {
  const { t } = useTranslation('people');
  let message: string;
  let bad = false;
  if (error !== null && status === null) {
    message = t('rebuild.statusError', { message: error });
    bad = true;
  } else if (status?.state === 'waiting_models') message = t('rebuild.waitingModels');
  else if (status?.state === 'failed') {
    message = t('rebuild.failed');
    bad = true;
  } else if (status?.state === 'collections') message = t('rebuild.collections');
  else message = t('rebuild.running', { done: status?.done ?? 0, total: status?.total ?? 0 });
  const skipped = status?.skipped?.count ?? 0;
  return (
    <div data-testid="people-rebuild" className="p-6">
      <h1 className="mb-4 text-2xl font-semibold text-text-primary">{t('title')}</h1>
      <div role="status" className={clsx('rounded-md border px-4 py-3 text-sm', bad ? 'border-status-red/40 bg-status-red/10 text-status-red' : 'border-border-subtle bg-surface text-text-primary')}>
        {message}
      </div>
      {skipped > 0 && <p className="mt-2 text-sm text-text-secondary">{t('rebuild.skipped', { count: skipped })}</p>}
      {status !== null && <p className="mt-2 text-sm text-text-tertiary">{t('rebuild.note')}</p>}
    </div>
  );
}
