import { useTranslation } from 'react-i18next';
import { useAction } from '../../api/useRequest';
import { useCopyFeedback } from '../../components/useCopyFeedback';
import clsx from 'clsx';
import { discoveryTextKey, discoveryValues, fixText, severityStyle, type DiscoveryWarning } from './warnings';

const STYLES = {
  blocking: { box: 'border-status-yellow/60 bg-status-yellow/10', title: 'text-warning-text' },
  warning: { box: 'border-status-orange/60 bg-status-orange/10', title: 'text-warning-text' },
  info: { box: 'border-border bg-surface', title: 'text-text-secondary' },
  neutral: { box: 'border-status-grey/50 bg-status-grey/10', title: 'text-text-primary' },
} as const;

export interface FirewallActions {
  recheck(): Promise<void>;
  repair(): Promise<void>;
}

interface Props {
  warning: DiscoveryWarning;
  platform?: string | null;
  onDismiss?: (code: string) => void;
  firewall?: FirewallActions;
}

export function DiscoveryWarningCard({ warning, platform = null, onDismiss, firewall }: Props) {
  const { t } = useTranslation('devices');
  const base = `discovery.${warning.code}`;
  const style = STYLES[severityStyle(warning.severity)];
  const fix = fixText(warning, platform);
  // Re-check and auto-fix ask the server, so they are offered without a command too.
  const firewallActions = warning.code === 'FIREWALL_RULE_MISSING' ? firewall : undefined;
  const { copied, copy } = useCopyFeedback(1_500);
  const checking = useAction('[FIREWALL] recheck failed:', (error) => t('discovery.recheckFailed', { error }));
  const retrying = useAction('[FIREWALL] retry repair failed:', (error) => t('discovery.repairFailed', { error }));
  // Each press clears both errors, so the one line says the last refusal.
  const refusal = checking.error ?? retrying.error;

  return (
    <section
      className={clsx('relative rounded-lg border p-4', style.box)}
      data-testid={`discovery-warning-${warning.code}`}
      data-severity={severityStyle(warning.severity)}
    >
      {onDismiss && (
        <button
          data-destructive={false}
          type="button"
          aria-label={t('discovery.dismiss')}
          title={t('discovery.dismiss')}
          onClick={() => onDismiss(warning.code)}
          className="absolute right-2 top-2 rounded px-1.5 text-lg leading-none text-text-secondary hover:bg-surface-raised"
        >
          ×
        </button>
      )}
      <h3 className={clsx('pr-6 text-base font-semibold', style.title)}>{t(`${base}.title`, discoveryValues(warning))}</h3>
      <p className="mt-1 text-sm text-text-secondary">{t(discoveryTextKey(warning, platform), discoveryValues(warning))}</p>
      {fix !== '' && (
        <div className="mt-3 space-y-2 text-sm">
          <p>{t(`${base}.step1`)}</p>
          {warning.code === 'PUBLIC_NETWORK' && <p>{t('discovery.PUBLIC_NETWORK.step2')}</p>}
          <pre className="overflow-x-auto rounded-md bg-surface-overlay p-2 font-mono text-xs" data-testid="discovery-fix-command">
            {fix}
          </pre>
        </div>
      )}
      {(fix !== '' || firewallActions) && (
        <div className="mt-2 flex flex-wrap gap-2 text-sm">
          {fix !== '' && (
            <button
              type="button"
              onClick={() => void copy(fix)}
              className="rounded-md border border-border px-3 py-1 hover:bg-surface-raised"
            >
              {copied ? t(`${base}.copied`) : t(`${base}.copy`)}
            </button>
          )}
          {firewallActions && (
            <>
              <button
                type="button"
                disabled={checking.busy}
                onClick={() => {
                  retrying.clearError();
                  void checking.run(firewallActions.recheck);
                }}
                className="rounded-md border border-border px-3 py-1 hover:bg-surface-raised disabled:opacity-50"
              >
                {checking.busy ? t('discovery.FIREWALL_RULE_MISSING.rechecking') : t('discovery.FIREWALL_RULE_MISSING.recheck')}
              </button>
              <button
                type="button"
                disabled={retrying.busy}
                onClick={() => {
                  checking.clearError();
                  void retrying.run(firewallActions.repair);
                }}
                className="rounded-md border border-border px-3 py-1 hover:bg-surface-raised disabled:opacity-50"
              >
                {retrying.busy ? t('discovery.FIREWALL_RULE_MISSING.retrying') : t('discovery.FIREWALL_RULE_MISSING.retry')}
              </button>
            </>
          )}
        </div>
      )}
      {firewallActions && refusal !== null && (
        <p role="alert" className="mt-2 text-sm text-status-red" data-testid="discovery-action-error">
          {refusal}
        </p>
      )}
    </section>
  );
}
