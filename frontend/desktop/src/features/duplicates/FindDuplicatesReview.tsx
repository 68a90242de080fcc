import clsx from 'clsx';
import { useCallback, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { requestJson } from '../../api/request';
import { useInterfaceLocale } from '../../i18n/locale';
import { nativeConfirm, nativeErrorMessage } from '../../shell/nativeDialog';
import { formatSize, formatTakenDate } from '../library/format';
import { CompareView } from '../library/viewers/CompareView';
import { ThumbnailChip } from '../library/viewers/ThumbnailChip';
import { afterMergeAll, extrasOf, groupKey, mergeAllPlan, savingOf, toDuplicateScan, trashFailures, type DuplicateGroup } from './duplicates';
import { useLatest } from '../../api/useRequest';
import { jobFailure, saidText, type Said } from '../../api/sharedAction';

export interface FindDuplicatesReviewProps {
  /** The library's device filter; "null" for this computer. */
  deviceId?: string;
  deviceName?: string;
  onClose: () => void;
}

type Tab = 'exact' | 'near';

const post = (path: string, body: unknown) => requestJson(path, { method: 'POST', body: JSON.stringify(body) });

/** Confirms in the host's box; false when refused or when the box could not be shown (after saying so). */
async function confirmed(message: string, title: string, okLabel: string, failureText: string): Promise<boolean> {
  try {
    return await nativeConfirm(message, { title, okLabel });
  } catch (e) {
    await nativeErrorMessage(e, failureText);
    return false;
  }
}

export function FindDuplicatesReview({ deviceId, deviceName, onClose }: FindDuplicatesReviewProps) {
  const { t } = useTranslation('library');
  const locale = useInterfaceLocale();
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [groups, setGroups] = useState<DuplicateGroup[]>([]);
  const [scannedCount, setScannedCount] = useState(0);
  const [keepers, setKeepers] = useState<Record<string, number>>({});
  // Per group: one group's finish must not free another group's button.
  const [busyKeys, setBusyKeys] = useState<ReadonlySet<string>>(new Set());
  const [mergingAll, setMergingAll] = useState(false);
  const [failedKeys, setFailedKeys] = useState<Set<string>>(new Set());
  // What failed and why, made into text when shown.
  const [actionError, setActionError] = useState<Said | null>(null);
  const refused = (e: unknown) => setActionError(jobFailure({ key: 'common:work.trashDuplicates' }, e));
  const [tab, setTab] = useState<Tab>('exact');
  const [compare, setCompare] = useState<{ key: string; index: number } | null>(null);
  const [scanned, setScanned] = useState(false);

  const scan = useLatest('[FindDuplicatesReview] find-duplicates failed:');
  useEffect(() => {
    setLoading(true);
    setError(null);
    setScanned(false);
    const body = JSON.stringify(deviceId !== undefined ? { deviceId } : {});
    void scan.run((signal) => requestJson('/api/library/find-duplicates', { method: 'POST', body, signal }), {
      ok: (answer) => {
        const scan = toDuplicateScan(answer);
        setGroups(scan.groups);
        setScannedCount(scan.scannedCount);
        setKeepers(Object.fromEntries(scan.groups.map((g) => [groupKey(g), g.keeperId])));
        setFailedKeys(new Set());
        setCompare(null);
        const hasExact = scan.groups.some((g) => g.matchType === 'exact');
        const hasNear = scan.groups.some((g) => g.matchType === 'near');
        setTab(hasNear && !hasExact ? 'near' : 'exact');
        setScanned(true);
        setLoading(false);
      },
      fail: (_text, e) => {
        console.error('[FindDuplicatesReview] find-duplicates failed:', e);
        setGroups([]);
        setError('findDuplicates.error');
        setLoading(false);
      },
    });
  }, [deviceId, scan]);

  const keeperOf = (g: DuplicateGroup) => keepers[groupKey(g)] ?? g.keeperId;

  const moveExtras = async (g: DuplicateGroup, keeper: number) => {
    const key = groupKey(g);
    setBusyKeys((s) => new Set(s).add(key));
    setActionError(null);
    try {
      const answer = await post('/api/library/trash-duplicates', { fileIds: extrasOf(g, keeper) });
      if (trashFailures(answer).length > 0) setFailedKeys((s) => new Set(s).add(key));
      else setGroups((list) => list.filter((x) => groupKey(x) !== key));
    } catch (e) {
      console.error('[FindDuplicatesReview] trash-duplicates failed:', e);
      refused(e);
    } finally {
      setBusyKeys((s) => {
        const next = new Set(s);
        next.delete(key);
        return next;
      });
    }
  };

  const deleteOthers = async (g: DuplicateGroup) => {
    if (failedKeys.has(groupKey(g))) return;
    const keeper = keeperOf(g);
    const ok = await confirmed(
      t('findDuplicates.deleteSelectedBody', { count: g.fileIds.length - 1 }),
      t('findDuplicates.deleteSelectedTitle'),
      t('findDuplicates.deleteSelectedOk'),
      t('error.dialogUnavailable'),
    );
    if (ok) await moveExtras(g, keeper);
  };

  const mergeAll = async () => {
    const plan = mergeAllPlan(groups);
    const ok = await confirmed(
      t('findDuplicates.mergeAllBody', { count: plan.groupCount, files: plan.files, size: formatSize(plan.size) }),
      t('findDuplicates.mergeAllTitle'),
      t('findDuplicates.mergeAllOk'),
      t('error.dialogUnavailable'),
    );
    if (!ok) return;
    setMergingAll(true);
    setActionError(null);
    try {
      const answer = await post('/api/library/trash-duplicates', { fileIds: plan.ids });
      const after = afterMergeAll(groups, trashFailures(answer));
      setGroups(after.groups);
      if (after.failedKeys.length > 0) setFailedKeys((s) => new Set([...s, ...after.failedKeys]));
    } catch (e) {
      console.error('[FindDuplicatesReview] merge all exact duplicates failed:', e);
      refused(e);
    } finally {
      setMergingAll(false);
    }
  };

  const closeCompare = useCallback(() => setCompare(null), []);

  const exact = groups.filter((g) => g.matchType === 'exact');
  const near = groups.filter((g) => g.matchType === 'near');
  const shown = tab === 'exact' ? exact : near;
  const compareGroup = compare ? groups.find((g) => groupKey(g) === compare.key) : undefined;
  const partial = <p className="text-xs text-status-red">{t('findDuplicates.trashPartialFailure')}</p>;
  const button = 'rounded-md px-3 py-1 text-sm disabled:opacity-50';

  return (
    <div className="flex h-full items-center justify-center p-6">
      <div role="dialog" aria-labelledby="find-duplicates-title" data-testid="find-duplicates" className="flex max-h-full w-full max-w-3xl flex-col rounded-xl border border-border bg-surface shadow-2xl">
        <div className="flex items-center justify-between border-b border-border px-5 py-3">
          <h2 id="find-duplicates-title" className="text-lg font-semibold text-text-primary">
            {t('findDuplicates.title')}
          </h2>
          <button type="button" onClick={onClose} className="rounded-md border border-border px-3 py-1 text-sm text-text-primary hover:bg-surface-raised">
            {t('findDuplicates.close')}
          </button>
        </div>
        <div className="min-h-0 flex-1 space-y-3 overflow-y-auto px-5 py-4">
          {loading && <p className="text-sm text-text-secondary">{t('findDuplicates.scanning')}</p>}
          {!loading && error && (
            <p role="alert" className="text-sm text-status-red">
              {t(error)}
            </p>
          )}
          {!loading && !error && scanned && (
            <>
              {actionError !== null && (
                <p role="alert" className="text-sm text-status-red">
                  {saidText(actionError)}
                </p>
              )}
              <p className="text-sm text-text-secondary" data-testid="find-duplicates-scope">
                {deviceId !== undefined
                  ? t('findDuplicates.scopeDevice', { count: scannedCount, device: deviceName || t('findDuplicates.scopeDeviceFallback') })
                  : t('findDuplicates.scopeAllDevices', { count: scannedCount })}
              </p>
              <div className="flex items-center gap-2">
                {/* The tab list holds the two tabs alone; the merge button beside it is no tab. */}
                <div className="flex items-center gap-2" role="tablist">
                  {(['exact', 'near'] as const).map((k) => (
                    <button
                      key={k}
                      type="button"
                      role="tab"
                      aria-selected={tab === k}
                      onClick={() => setTab(k)}
                      className={clsx('rounded-full px-3 py-1 text-sm', tab === k ? 'bg-accent text-white' : 'text-text-secondary hover:bg-surface-raised')}
                    >
                      {k === 'exact' ? t('findDuplicates.tabExact', { count: exact.length }) : t('findDuplicates.tabSimilar', { count: near.length })}
                    </button>
                  ))}
                </div>
                {tab === 'exact' && exact.length >= 2 && (
                  <button data-destructive type="button" disabled={mergingAll} onClick={() => void mergeAll()} className={clsx(button, 'ml-auto bg-accent font-semibold text-white hover:bg-accent-hover')}>
                    {mergingAll ? t('findDuplicates.removing') : t('findDuplicates.mergeAllAction', { count: exact.length })}
                  </button>
                )}
              </div>
              {shown.length === 0 && (
                <p className="text-sm text-text-tertiary">{tab === 'exact' ? t('findDuplicates.noneFoundExact') : t('findDuplicates.noneFoundSimilar')}</p>
              )}
              {shown.map((g) => {
                const key = groupKey(g);
                const busy = busyKeys.has(key);
                const failed = failedKeys.has(key);
                if (g.matchType === 'exact') {
                  const first = g.candidates[0];
                  const date = first ? formatTakenDate(first.takenAt, locale) : '';
                  return (
                    <section key={key} data-testid="duplicate-group" className="space-y-2 rounded-lg border border-border p-3">
                      <p className="text-sm text-text-primary">
                        {t('findDuplicates.exactCopyCount', { count: g.candidates.length })}
                        {' · '}
                        {t('findDuplicates.savesSize', { size: formatSize(savingOf(g, g.keeperId)) })}
                        {date && ` · ${date}`}
                      </p>
                      <div className="flex flex-wrap gap-2">
                        {g.candidates.map((c, i) => (
                          <span key={c.id} className="relative">
                            <ThumbnailChip id={c.id} filename={c.filename} size={64} onClick={() => setCompare({ key, index: i })} />
                            {c.id === g.keeperId && (
                              <span className="absolute bottom-0 left-0 rounded-tr bg-status-green px-1 text-[10px] font-semibold text-white">{t('findDuplicates.keeperBadge')}</span>
                            )}
                          </span>
                        ))}
                      </div>
                      {failed && partial}
                      <button data-destructive type="button" disabled={busy || failed} onClick={() => void moveExtras(g, g.keeperId)} className={clsx(button, 'border border-border text-text-primary hover:bg-surface-raised')}>
                        {busy ? t('findDuplicates.removing') : t('findDuplicates.mergeOne')}
                      </button>
                    </section>
                  );
                }
                const keeper = keeperOf(g);
                return (
                  <section key={key} data-testid="duplicate-group" className="space-y-2 rounded-lg border border-border p-3">
                    <p className="text-sm text-text-primary">{t('findDuplicates.versionCount', { count: g.candidates.length })}</p>
                    <p className="text-xs text-text-tertiary">{t('findDuplicates.instructions')}</p>
                    {failed && partial}
                    <div className="flex gap-2">
                      <button data-destructive type="button" disabled={busy || failed} onClick={() => void deleteOthers(g)} className={clsx(button, 'bg-status-red/10 text-status-red hover:bg-status-red/20')}>
                        {busy ? t('findDuplicates.removing') : t('findDuplicates.deleteSelected')}
                      </button>
                      <button type="button" onClick={() => setGroups((list) => list.filter((x) => groupKey(x) !== key))} className={clsx(button, 'border border-border text-text-primary hover:bg-surface-raised')}>
                        {t('findDuplicates.keepAll')}
                      </button>
                    </div>
                    {g.candidates.map((c, i) => (
                      // The picture sits outside the label: opening the compare view must not choose the keeper.
                      <div key={c.id} className="flex items-center gap-3 text-sm">
                        <input
                          type="radio"
                          id={`keeper-${key}-${c.id}`}
                          name={`keeper-${key}`}
                          checked={keeper === c.id}
                          onChange={() => setKeepers((k) => ({ ...k, [key]: c.id }))}
                        />
                        <ThumbnailChip id={c.id} filename={c.filename} size={80} onClick={() => setCompare({ key, index: i })} />
                        <label htmlFor={`keeper-${key}-${c.id}`} className="min-w-0 flex-1">
                          <span className="block text-text-primary">{c.filename}</span>
                          <span className="block text-xs text-text-secondary">
                            {[`${c.width ?? '?'} × ${c.height ?? '?'}`, formatSize(c.sizeBytes), formatTakenDate(c.takenAt, locale)].filter(Boolean).join(' · ')}
                          </span>
                          <span className="block truncate text-xs text-text-tertiary" title={c.path}>
                            {c.path}
                          </span>
                        </label>
                      </div>
                    ))}
                  </section>
                );
              })}
            </>
          )}
        </div>
      </div>
      {compare && compareGroup && (
        <CompareView
          group={compareGroup}
          index={compare.index}
          keeperId={keeperOf(compareGroup)}
          onNavigate={(index) => setCompare({ key: compare.key, index })}
          onSelectKeeper={(id) => setKeepers((k) => ({ ...k, [compare.key]: id }))}
          onClose={closeCompare}
        />
      )}
    </div>
  );
}
