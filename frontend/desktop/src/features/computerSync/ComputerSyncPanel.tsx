import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import clsx from 'clsx';
import { ChevronDown } from 'lucide-react';
import { ComputerSyncBody } from './ComputerSyncBody';
import { toComputerSyncStatus, type ComputerSyncStatus } from './model';
import { usePanelT } from './panelText';
import { DEVICES_PANEL, type ComputerSyncVariant } from './variants';

const EMPTY_STATUS = toComputerSyncStatus({});

export interface ComputerSyncProps {
  /** The last status read; null before the first answer. */
  status: ComputerSyncStatus | null;
  /** Reads the status again at once. */
  reload(): void;
  /** Texts and boxes; the devices page's form when absent. */
  variant?: ComputerSyncVariant;
}

/** The computers section of the devices page: a heading and the collapsible panel. */
export function ComputerSyncSection(props: ComputerSyncProps) {
  const { t } = useTranslation('devices');
  return (
    <section data-testid="devices-computers-section" className="space-y-3">
      <h2 className="text-lg font-semibold text-text-primary">{t('desktopSync.sectionTitle')}</h2>
      <ComputerSyncPanel {...props} />
    </section>
  );
}

/** Collapsible computer sync panel, closed at first. */
export function ComputerSyncPanel({ status, reload, variant = DEVICES_PANEL }: ComputerSyncProps) {
  const t = usePanelT();
  const { texts } = variant;
  const [open, setOpen] = useState(false);
  return (
    <div id="computer-sync" className="rounded-lg border border-border bg-surface">
      <button
        type="button"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        className="flex w-full items-center justify-between px-4 py-3 text-left font-medium"
        data-testid="computer-sync-toggle"
      >
        <span>
          {t(texts.title)}
          {texts.optional !== null && (
            <span className="ml-2 text-xs font-normal text-text-secondary" data-testid="computer-sync-optional">
              {t(texts.optional)}
            </span>
          )}
        </span>
        <ChevronDown className={clsx('h-4 w-4 transition-transform', open && 'rotate-180')} aria-hidden />
      </button>
      {/* Kept mounted while closed: inputs, errors and a pending promotion outlive a collapse. */}
      <div hidden={!open}>
        <ComputerSyncBody status={status ?? EMPTY_STATUS} reload={reload} variant={variant} shown={open} />
      </div>
    </div>
  );
}
