import { useEffect, useLayoutEffect, useRef, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import clsx from 'clsx';
import type { Device } from '../../api/records';
import { focusOnLoss } from '../../components/focusAfterChange';
import { useInterfaceLocale } from '../../i18n/locale';
import { relativeTime } from '../../i18n/relativeTime';
import { presenceOf } from '../sync/presence';
import { sinceDate } from './connection';

export const MAX_ALIAS_LENGTH = 64;

export interface AliasEditor {
  text: string;
  setText(v: string): void;
  save(): void;
  cancel(): void;
}

interface Props {
  phone: Device;
  duplicateName: boolean;
  /** Set while this phone's name is being edited. */
  editor: AliasEditor | null;
  error: string | null;
  /** The name being saved (by this visit's editor or one closed since): shown, as saving, in place of the name. */
  saving: string | null;
  /** A phone action is out: the actions only look disabled (aria-disabled), so a focused one keeps the focus. */
  busy: boolean;
  onToggleAutoAllow(): void;
  onEditAlias(): void;
  onClearAlias(): void;
  onForget(): void;
}

export function PhoneCard({ phone, duplicateName, editor, error, saving, busy, onToggleAutoAllow, onEditAlias, onClearAlias, onForget }: Props) {
  const { t } = useTranslation('devices');
  const locale = useInterfaceLocale();
  const input = useRef<HTMLInputElement>(null);
  const editing = editor !== null;
  const editButton = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (editing) input.current?.focus();
  }, [editing]);
  // A saved name closes the field, and a cleared one takes its Clear button away: focus goes to the name's button.
  const before = useRef({ editing, alias: phone.deviceAlias });
  useLayoutEffect(() => {
    const was = before.current;
    before.current = { editing, alias: phone.deviceAlias };
    const gone = (was.editing && !editing) || (was.alias && !phone.deviceAlias);
    if (gone && !editing) focusOnLoss(() => editButton.current);
  }, [editing, phone.deviceAlias]);

  const name = saving ?? (phone.displayName || phone.deviceAlias || phone.deviceName);
  const presence = presenceOf(phone);
  const parts = [
    presence.kind === 'lastSeen'
      ? t('status.lastSeen', { timeAgo: relativeTime(presence.time) })
      : t(`status.${presence.kind}`),
  ];
  if (phone.totalUploads > 0) parts.push(t('status.photosSynced', { count: phone.totalUploads }));
  const since = sinceDate(phone.approvedAt, locale);
  if (since !== null) parts.push(t('status.since', { date: since }));

  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      if (!busy) editor?.save();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      editor?.cancel();
    }
  };

  const unlessBusy = (act: () => void) => () => {
    if (!busy) act();
  };
  const waiting = 'aria-disabled:cursor-wait aria-disabled:opacity-50';

  return (
    <li className="min-w-0 rounded-lg border border-border bg-surface p-4" data-testid="phone-card" data-phone-id={phone.id}>
      <div className="flex flex-wrap items-center gap-2">
        <span
          className={clsx('inline-block h-2.5 w-2.5 rounded-full', phone.online ? 'bg-status-green' : 'bg-black dark:bg-text-tertiary')}
          aria-hidden
        />
        {editor ? (
          <>
            <input
              ref={input}
              value={editor.text}
              maxLength={MAX_ALIAS_LENGTH}
              placeholder={t('phones.alias.placeholder')}
              readOnly={busy}
              aria-busy={busy}
              onChange={(e) => editor.setText(e.target.value)}
              onKeyDown={onKey}
              className="min-w-0 flex-1 rounded-md border border-border bg-background px-2 py-1"
              data-testid="phone-alias-input"
            />
            <button
              type="button"
              aria-disabled={busy}
              onClick={unlessBusy(editor.save)}
              className={clsx('rounded-md bg-accent px-3 py-1 text-white hover:bg-accent-hover', waiting)}
            >
              {t('common:action.save')}
            </button>
            <button type="button" aria-disabled={busy} onClick={unlessBusy(editor.cancel)} className={clsx('rounded-md border border-border px-3 py-1', waiting)}>
              {t('common:action.cancel')}
            </button>
            {busy && (
              <span role="status" className="text-sm text-text-secondary">
                {t('common:action.saving')}
              </span>
            )}
          </>
        ) : (
          // A long name wraps inside the card, even one without spaces.
          <>
            <span className="min-w-0 max-w-full font-medium text-text-primary [overflow-wrap:anywhere]" data-testid="phone-name">
              {name}
            </span>
            {saving !== null && (
              <span role="status" className="text-sm text-text-secondary" data-testid="phone-name-saving">
                {t('common:action.saving')}
              </span>
            )}
          </>
        )}
        <span
          className={clsx(
            'rounded-full px-2 py-0.5 text-xs',
            phone.alwaysAllow ? 'bg-accent-subtle text-accent' : 'bg-surface-raised text-text-secondary',
          )}
        >
          {phone.alwaysAllow ? t('phones.autoAllow.on') : t('phones.autoAllow.off')}
        </span>
      </div>
      {phone.deviceAlias && <p className="mt-1 text-xs text-text-secondary [overflow-wrap:anywhere]">{t('phones.alias.deviceName', { deviceName: phone.deviceName })}</p>}
      {duplicateName && (
        <p className="mt-1 text-xs text-warning-text" data-testid="phone-duplicate-warning">
          {t('phones.alias.duplicateWarning')}
        </p>
      )}
      <p className="mt-1 text-sm text-text-secondary" data-testid="phone-status">
        {parts.join(' · ')}
      </p>
      {error !== null && (
        <p className="mt-1 text-sm text-status-red" data-testid="phone-error">
          {error}
        </p>
      )}
      {!editing && (
        <div className="mt-3 flex flex-wrap gap-2 text-sm">
          <button
            type="button"
            aria-disabled={busy}
            onClick={unlessBusy(onToggleAutoAllow)}
            className={clsx('rounded-md border border-border px-3 py-1 hover:bg-surface-raised', waiting)}
          >
            {phone.alwaysAllow ? t('phones.autoAllow.turnOff') : t('phones.autoAllow.turnOn')}
          </button>
          <button
            ref={editButton}
            type="button"
            aria-disabled={busy}
            onClick={unlessBusy(onEditAlias)}
            className={clsx('rounded-md border border-border px-3 py-1 hover:bg-surface-raised', waiting)}
          >
            {phone.deviceAlias ? t('phones.alias.edit') : t('phones.alias.add')}
          </button>
          {phone.deviceAlias && (
            <button
              data-destructive
              type="button"
              aria-disabled={busy}
              onClick={unlessBusy(onClearAlias)}
              className={clsx('rounded-md border border-border px-3 py-1 hover:bg-surface-raised', waiting)}
            >
              {t('phones.alias.clear')}
            </button>
          )}
          <button
            data-destructive
            type="button"
            aria-disabled={busy}
            onClick={unlessBusy(onForget)}
            className={clsx('rounded-md border border-status-red/60 px-3 py-1 text-status-red hover:bg-status-red/10', waiting)}
          >
            {t('phones.forgetDevice')}
          </button>
        </div>
      )}
    </li>
  );
}
