import clsx from 'clsx';
import { useTranslation } from 'react-i18next';
import { ollamaAvailable, serverVersionText, type ServerStatus } from '../api/records';
import { useHealthStatus } from './HealthStatus';

export type Dot = 'green' | 'yellow' | 'orange' | 'red' | 'grey';

const DOT_CLASS: Record<Dot, string> = {
  green: 'bg-status-green',
  yellow: 'bg-status-yellow',
  orange: 'bg-status-orange',
  red: 'bg-status-red',
  grey: 'bg-status-grey',
};

export interface StripItem {
  id: string;
  dot: Dot;
  label: [string, Record<string, unknown>?];
  tip: [string, Record<string, unknown>?];
}

/** The footer's items, in order; the cloud item only when cloud backup is set up. */
export function stripItems(s: ServerStatus, online: boolean, known = true): StripItem[] {
  if (!known) return knownItems(s, online).map((item) => ({ ...item, dot: 'grey', tip: ['health.tip.unknown'] }));
  return knownItems(s, online);
}

function knownItems(s: ServerStatus, online: boolean): StripItem[] {
  const items: StripItem[] = [
    {
      id: 'db',
      dot: s.db === 'ok' ? 'green' : 'red',
      label: ['health.db'],
      tip: [s.db === 'ok' ? 'health.tip.dbOk' : 'health.tip.dbError'],
    },
    {
      id: 'desktop-sync',
      dot: s.syncthing === 'ok' ? 'green' : s.syncthing === 'starting' ? 'yellow' : 'grey',
      label: ['health.desktopSync'],
      tip: [s.syncthing === 'ok' ? 'health.tip.syncOk' : s.syncthing === 'starting' ? 'health.tip.syncStarting' : 'health.tip.syncOffline'],
    },
  ];
  const ai = ollamaAvailable(s);
  const model = typeof s.ollama === 'object' ? s.ollama.model : '';
  items.push({
    id: 'ai',
    dot: ai ? 'green' : 'grey',
    label: ai ? ['health.ai', { model }] : ['health.aiOffline'],
    tip: ai ? ['health.tip.aiOk', { model }] : ['health.tip.aiOffline'],
  });
  const { queued, processing } = s.ingestion;
  items.push({
    id: 'queue',
    dot: processing > 0 ? 'yellow' : queued > 0 ? 'orange' : 'grey',
    label: ['health.queue', { count: queued }],
    tip:
      processing > 0
        ? ['health.tip.queueProcessing', { count: processing }]
        : queued > 0
          ? ['health.tip.queueWaiting', { count: queued }]
          : ['health.tip.queueIdle'],
  });
  if (s.cloud !== 'not_configured') {
    const paused = !online || s.cloud === 'offline';
    items.push({
      id: 'cloud',
      dot: s.cloud === 'ok' && online ? 'green' : paused ? 'grey' : 'orange',
      label: [paused ? 'health.cloudPaused' : 'health.cloud'],
      tip: [s.cloud === 'ok' && online ? 'health.tip.cloudOk' : paused ? 'health.tip.cloudPaused' : 'health.tip.cloudIssue'],
    });
  }
  return items;
}

function Divider() {
  return <span aria-hidden="true" className="h-3 w-px bg-border" />;
}

export function HealthStrip() {
  const { t } = useTranslation('common');
  const { status, online, known } = useHealthStatus();
  const items = stripItems(status, online, known);
  return (
    <footer
      className="flex h-health-strip shrink-0 items-center gap-3 border-t border-border bg-surface px-3 text-xs text-text-secondary"
      data-testid="health-strip"
      data-focus-region="status"
    >
      {items.map((item, i) => (
        <span key={item.id} className="flex items-center gap-3">
          {(i === 1 || item.id === 'cloud') && <Divider />}
          <span className="flex items-center gap-1.5" title={t(item.tip[0], item.tip[1])} data-testid={`health-${item.id}`} data-dot={item.dot}>
            <span aria-hidden="true" className={clsx('inline-block h-1.5 w-1.5 rounded-full', DOT_CLASS[item.dot])} />
            <span>{t(item.label[0], item.label[1])}</span>
          </span>
        </span>
      ))}
      <span className="ml-auto tabular-nums text-text-tertiary" data-testid="health-version">
        {serverVersionText(status)}
      </span>
    </footer>
  );
}
