import { MemoryRouter } from 'react-router-dom';
import type { MapExportDialogMountProps } from '../../../../src/features/export/ExportDialogMount';
import type { SelectionToolbarProps } from '../../../../src/features/export/SelectionToolbar';
import { MapPage } from '../../../../src/features/map/MapPage';
import { WithStandIns } from '../../../unit/standIns';

// Stand-ins for the export dialog and the selection toolbar: they show what the page hands them.
function StubExport({ fileIds, onClose }: MapExportDialogMountProps) {
  return (
    <div data-testid="stub-export" className="fixed inset-0 z-[80] bg-black/80 p-8 text-white">
      <p data-testid="stub-export-ids">{fileIds.join(',')}</p>
      <button type="button" data-testid="stub-export-close" onClick={onClose}>
        close
      </button>
    </div>
  );
}

function StubToolbar({ count, actions, onClear, clearLabel }: SelectionToolbarProps) {
  return (
    <div data-testid="stub-toolbar" className="flex gap-2 px-4 text-xs">
      <span>{count}</span>
      {actions.map((a) => (
        <button key={a.id} type="button" data-testid={a.id} onClick={a.onClick}>
          {a.label}
        </button>
      ))}
      <button type="button" onClick={onClear}>
        {clearLabel}
      </button>
    </div>
  );
}

export const MapHarnessPage = () => (
  <div className="bg-background" style={{ height: '100vh', overflow: 'hidden' }}>
    <WithStandIns of={{ MapExportDialogMount: StubExport, SelectionToolbar: StubToolbar }}>
      <MemoryRouter initialEntries={['/map']}>
        <MapPage />
      </MemoryRouter>
    </WithStandIns>
  </div>
);
