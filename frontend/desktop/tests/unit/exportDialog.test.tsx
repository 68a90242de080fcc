import { act, cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import type { ComponentType } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '../../src/i18n';
import { initApiToken, resetApiClientForTests } from '../../src/api/client';
import { LibraryExportDialog, type LibraryExportDialogProps } from '../../src/features/export/LibraryExportDialog';
import { FAVORITE_KEY, type ExportFile } from '../../src/features/export/naming';
import { SelectionToolbar } from '../../src/features/export/SelectionToolbar';
import { useExportRun } from '../../src/features/export/useExportRun';
import { ExportDialogMount, MapExportDialogMount, ProfileExportDialogMount } from '../../src/features/export/ExportDialogMount';
import { toDevice, toMediaFile, toSearchResult } from '../../src/api/records';
import { gridItemFromFile, gridItemFromResult } from '../../src/features/library/gridItem';
import { summaryOf as mapSummaryOf } from '../../src/features/map/usePhotoGrid';
import { toMapFile } from '../../src/features/map/model';
import { summaryOf as profileSummaryOf } from '../../src/features/people/PersonProfilePanel';
import { useDevicesStore } from '../../src/stores/devicesStore';
import { installShell, json, removeShell, settle as settleRounds } from './helpers';

const AUG14 = 1_786_708_800;
const FILES: ExportFile[] = [
  { id: 11, filename: 'IMG_0001.HEIC', mimeType: 'image/heic', takenAt: AUG14, ingestedAt: null },
  { id: 12, filename: 'IMG_0002.HEIC', mimeType: 'image/heic', takenAt: AUG14 + 60, ingestedAt: null },
];

interface Req {
  path: string;
  body: Record<string, unknown>;
  signal: AbortSignal | undefined;
}

type Responder = (req: Req) => Promise<Response> | Response;

/** A fetch that knows the two export endpoints and honours abort signals. */
function server(handlers: Record<string, Responder>) {
  const calls: Req[] = [];
  vi.stubGlobal(
    'fetch',
    vi.fn((input: RequestInfo | URL, init: RequestInit = {}) => {
      const req: Req = { path: new URL(String(input)).pathname, body: init.body ? JSON.parse(String(init.body)) : {}, signal: init.signal ?? undefined };
      calls.push(req);
      const h = handlers[req.path];
      if (!h) return Promise.resolve(new Response('{}', { status: 404 }));
      return new Promise<Response>((resolve, reject) => {
        req.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
        Promise.resolve(h(req)).then(resolve, reject);
      });
    }),
  );
  return calls;
}

const settle = () => settleRounds(30);

let shell: ReturnType<typeof installShell>;
let folder: unknown = '/home/u/Export';

beforeEach(async () => {
  localStorage.clear();
  resetApiClientForTests();
  folder = '/home/u/Export';
  shell = installShell({
    get_api_token: () => 'tok',
    'host:dialog:open': () => {
      if (folder instanceof Error) throw folder;
      return folder;
    },
    'host:dialog:message': () => true,
  });
  await initApiToken();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  removeShell();
});

function renderDialog(over: Partial<LibraryExportDialogProps> = {}) {
  const props: LibraryExportDialogProps = { open: true, source: 'library', fileIds: FILES.map((f) => f.id), files: FILES, searchQuery: '', onClose: vi.fn(), onExported: vi.fn(), ...over };
  const view = render(<LibraryExportDialog {...props} />);
  return { ...view, props };
}

const field = (name: string) => screen.getByLabelText(name) as HTMLInputElement;
const messages = () => shell.invoke.mock.calls.filter((c) => c[0] === 'host:dialog:message').map((c) => c[1]);

async function chooseFolder() {
  const before = shell.invoke.mock.calls.length;
  fireEvent.click(screen.getByRole('button', { name: 'Choose folder' }));
  // The host's dialog module loads on first use.
  await vi.waitFor(() => expect(shell.invoke.mock.calls.slice(before).some((c) => c[0] === 'host:dialog:open')).toBe(true));
  await settle();
}

describe('export dialog', () => {
  it('prefills from the search, then the server fills Who and Where but leaves a query What alone', async () => {
    const calls = server({ '/api/library/export/suggest-labels': () => json({ candidates: [{ tag: 'beach', fileCount: 2 }], who: 'Lena', what: 'seaside', where: ' Oslo ' }) });
    renderDialog({ searchQuery: 'red car' });
    expect(field('What').value).toBe('red car');
    await settle();
    expect(calls[0]).toMatchObject({ path: '/api/library/export/suggest-labels', body: { fileIds: [11, 12] } });
    expect(field('Who').value).toBe('Lena');
    expect(field('Where').value).toBe('Oslo');
    expect(field('What').value).toBe('red car');
    expect(screen.getByRole('dialog').getAttribute('data-export-source')).toBe('library');
    const chip = screen.getByRole('button', { name: 'beach' });
    expect(chip.getAttribute('title')).toBe('Seen on 2 selected files');
    fireEvent.click(chip);
    expect(field('What').value).toBe('beach');
    expect(screen.getByTestId('export-preview-panel').textContent).toContain('First file: 20260814-lena-beach-oslo (1).HEIC');
  });

  it('a short query gives the file label, which the suggested What replaces; typed labels are kept', async () => {
    let answer!: (r: Response) => void;
    server({ '/api/library/export/suggest-labels': () => new Promise<Response>((r) => (answer = r)) });
    renderDialog({ searchQuery: 'ab' });
    expect(field('What').value).toBe('IMG_0001');
    fireEvent.change(field('Who'), { target: { value: 'Me' } });
    await act(async () => answer(json({ who: 'Lena', what: 'picnic', where: 'Park' })));
    await settle();
    expect(field('Who').value).toBe('Me');
    expect(field('What').value).toBe('picnic');
    expect(field('Where').value).toBe('Park');
  });

  it('a second opening ignores the late answer of the first', async () => {
    const answers: ((r: Response) => void)[] = [];
    server({ '/api/library/export/suggest-labels': () => new Promise<Response>((r) => answers.push(r)) });
    const { rerender, props } = renderDialog();
    rerender(<LibraryExportDialog {...props} open={false} />);
    rerender(<LibraryExportDialog {...props} open />);
    await settle();
    expect(answers).toHaveLength(2);
    await act(async () => answers[0]!(json({ who: 'Stale' })));
    await settle();
    expect(field('Who').value).toBe('');
    await act(async () => answers[1]!(json({ who: 'Fresh' })));
    await settle();
    expect(field('Who').value).toBe('Fresh');
  });

  it('checks block the export: bad month, a folder in Who, empty labels', async () => {
    server({ '/api/library/export/suggest-labels': () => json({}) });
    renderDialog();
    await settle();
    await chooseFolder();
    const exportButton = screen.getByTestId('export-submit') as HTMLButtonElement;
    expect(exportButton.disabled).toBe(false);
    fireEvent.change(field('Month'), { target: { value: '8' } });
    expect(screen.getByTestId('export-checks').textContent).toBe('Enter a valid year, month, and day.');
    expect(exportButton.disabled).toBe(true);
    fireEvent.change(field('Month'), { target: { value: '08' } });
    fireEvent.change(field('Who'), { target: { value: 'a/b' } });
    expect(screen.getByTestId('export-checks').textContent).toBe('Who, What, and Where cannot contain folder paths.');
    fireEvent.change(field('Who'), { target: { value: '' } });
    fireEvent.change(field('What'), { target: { value: '  ' } });
    expect(screen.getByTestId('export-checks').textContent).toBe('Enter at least one event label: Who, What, or Where.');
    expect(exportButton.disabled).toBe(true);
  });

  it('the custom template refuses unsafe paths and keeps {ext} last when it loses the focus', async () => {
    server({ '/api/library/export/suggest-labels': () => json({}) });
    renderDialog();
    await settle();
    fireEvent.click(screen.getByRole('radio', { name: /Custom/ }));
    const box = screen.getByPlaceholderText('{device}/{year}-{month}/{originalFilename}') as HTMLInputElement;
    fireEvent.change(box, { target: { value: '{year}//{month}' } });
    expect(screen.getByTestId('export-checks').textContent).toBe('Custom path contains an unsafe folder segment.');
    fireEvent.change(box, { target: { value: '{year}/{month}' } });
    fireEvent.blur(box);
    expect(box.value).toBe('{year}/{month}{ext}');
    // Safe now, but both photos of one month would get one name.
    expect(screen.getByTestId('export-checks').textContent).toBe('Custom path gives more than one file the same name (2026/08.HEIC). Add {sequence} or another token that differs between the files.');
    // The custom template checks the labels it uses even though the event preset is not chosen.
    fireEvent.change(box, { target: { value: '{who}/{originalFilename}' } });
    fireEvent.change(field('Who'), { target: { value: '../..' } });
    expect(screen.getByTestId('export-checks').textContent).toBe('Who, What, and Where cannot contain folder paths.');
  });

  it('a custom path that empty labels would turn into an empty or "." folder is refused until the labels fill it', async () => {
    server({ '/api/library/export/suggest-labels': () => json({}) });
    renderDialog();
    await settle();
    await chooseFolder();
    fireEvent.click(screen.getByRole('radio', { name: /Custom/ }));
    const box = screen.getByPlaceholderText('{device}/{year}-{month}/{originalFilename}') as HTMLInputElement;
    const exportButton = screen.getByTestId('export-submit') as HTMLButtonElement;
    const unsafe = 'Custom path contains an unsafe folder segment.';
    fireEvent.change(box, { target: { value: '{who}/{originalFilename}' } });
    expect(screen.getByTestId('export-checks').textContent).toBe(unsafe);
    expect(exportButton.disabled).toBe(true);
    fireEvent.change(field('Who'), { target: { value: 'Lena' } });
    expect(screen.queryByTestId('export-checks')).toBeNull();
    expect(exportButton.disabled).toBe(false);
    fireEvent.change(box, { target: { value: '{who}.{what}/{sequence}' } });
    expect(screen.queryByTestId('export-checks')).toBeNull();
    fireEvent.change(field('Who'), { target: { value: '' } });
    fireEvent.change(field('What'), { target: { value: ' ' } });
    expect(screen.getByTestId('export-checks').textContent).toBe(unsafe);
    fireEvent.click(exportButton);
    await settle();
    expect(shell.invoke.mock.calls.some((c) => c[0] === 'host:dialog:message')).toBe(false);
  });

  it('exports, reports skipped files as info, then calls onExported and onClose', async () => {
    const calls = server({
      '/api/library/export/suggest-labels': () => json({}),
      '/api/library/export': () => json({ exported: 3, alreadyExported: 2, errors: [] }),
    });
    const { props } = renderDialog();
    await settle();
    await chooseFolder();
    expect(screen.getByTestId('export-destination').textContent).toBe('/home/u/Export');
    fireEvent.click(screen.getByTestId('export-submit'));
    await settle();
    const sent = calls.find((c) => c.path === '/api/library/export')!;
    expect(sent.body).toMatchObject({ fileIds: [11, 12], destination: '/home/u/Export', preset: 'event-sequence', eventWhat: 'IMG_0001' });
    expect(messages().at(-1)).toMatchObject({ message: 'Exported 3 files. 2 already exported were skipped.', title: 'Export complete', kind: 'info' });
    expect(props.onExported).toHaveBeenCalledTimes(1);
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });

  it('Escape during an export cancels it and stays open; Escape again closes', async () => {
    server({ '/api/library/export/suggest-labels': () => json({}), '/api/library/export': () => new Promise<Response>(() => {}) });
    const pageKeys = vi.fn();
    window.addEventListener('keydown', pageKeys);
    const { props } = renderDialog();
    await settle();
    await chooseFolder();
    fireEvent.click(screen.getByTestId('export-submit'));
    await settle();
    expect(screen.getByRole('button', { name: 'Cancel export' })).toBeTruthy();
    expect(screen.getByRole('status').textContent).toContain('Exporting 2 selected files…');
    fireEvent.keyDown(window, { key: 'Escape' });
    await settle();
    expect(screen.getByTestId('export-error').textContent).toBe('Export canceled.');
    expect(props.onClose).not.toHaveBeenCalled();
    expect(pageKeys).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(props.onClose).toHaveBeenCalledTimes(1);
    window.removeEventListener('keydown', pageKeys);
  });

  it('closing the view during an export aborts the request', async () => {
    const calls = server({ '/api/library/export/suggest-labels': () => json({}), '/api/library/export': () => new Promise<Response>(() => {}) });
    const { unmount } = renderDialog();
    await settle();
    await chooseFolder();
    fireEvent.click(screen.getByTestId('export-submit'));
    await settle();
    const sent = calls.find((c) => c.path === '/api/library/export')!;
    expect(sent.signal?.aborted).toBe(false);
    unmount();
    expect(sent.signal?.aborted).toBe(true);
  });

  it.each([
    ['a JSON reason', '{"error":"Destination is read-only"}', 'Could not export the selected files: Destination is read-only'],
    ['a plain reason', 'disk full', 'Could not export the selected files: disk full'],
    ['no reason', '', 'Could not export the selected files. Please try again.'],
  ])('a refused export with %s says so with the server reason and keeps the settings', async (_name, body, shown) => {
    server({ '/api/library/export/suggest-labels': () => json({}), '/api/library/export': () => new Response(body, { status: 500 }) });
    renderDialog();
    await settle();
    await chooseFolder();
    fireEvent.click(screen.getByTestId('export-submit'));
    await settle();
    expect(screen.getByTestId('export-error').textContent).toBe(shown);
    expect(console.error).toHaveBeenCalledWith('[LibraryPage] export failed:', expect.anything());
    expect(screen.getByTestId('export-destination').textContent).toBe('/home/u/Export');
  });

  it('a folder picker that cannot be shown gives the error box', async () => {
    server({ '/api/library/export/suggest-labels': () => json({}) });
    folder = new Error('no portal');
    renderDialog();
    await settle();
    await chooseFolder();
    expect(messages().at(-1)).toMatchObject({ message: 'Could not show the folder picker. Please try again.\n\nno portal', kind: 'error' });
    expect(screen.getByTestId('export-destination').textContent).toBe('Choose a folder before exporting.');
  });

  it('the favourite: a stored profile preset opens the library on the event preset; save and reset', async () => {
    server({ '/api/library/export/suggest-labels': () => json({}) });
    localStorage.setItem(FAVORITE_KEY, JSON.stringify({ preset: 'profile-date-sequence', convertToJpeg: true }));
    renderDialog();
    await settle();
    expect((screen.getByRole('radio', { name: /Event sequence/ }) as HTMLInputElement).checked).toBe(true);
    expect(screen.getByTestId('export-layout-status').textContent).toBe('Saved');
    fireEvent.click(screen.getByRole('radio', { name: /Date sequence/ }));
    expect(screen.getByTestId('export-layout-status').textContent).toBe('Default');
    fireEvent.click(screen.getByRole('button', { name: 'Save layout as default' }));
    expect(screen.getByRole('button', { name: 'Layout saved as default' })).toBeTruthy();
    expect(JSON.parse(localStorage.getItem(FAVORITE_KEY)!)).toEqual({
      preset: 'date-sequence',
      convertToJpeg: true,
      customTemplate: '{year}{month}{day}-{who}-{what}-{where} ({sequence}){ext}',
      eventSeparator: '-',
      eventSequenceStart: 1,
      profileDateOrder: 'ymd',
      customDateSource: 'photo',
    });
    fireEvent.click(screen.getByRole('button', { name: 'Reset layout' }));
    expect(localStorage.getItem(FAVORITE_KEY)).toBeNull();
    expect((screen.getByRole('radio', { name: /Event sequence/ }) as HTMLInputElement).checked).toBe(true);
    expect(screen.getByRole('button', { name: 'Layout reset' })).toBeTruthy();
    expect(screen.getByTestId('export-layout-status').textContent).toBe('Default');
  });

  it('the profile source opens on its own preset and offers no media-type folders', async () => {
    server({ '/api/library/export/suggest-labels': () => json({}) });
    renderDialog({ source: 'profile', profileName: 'Lena' });
    await settle();
    expect((screen.getByRole('radio', { name: /Profile date sequence/ }) as HTMLInputElement).checked).toBe(true);
    expect(screen.queryByRole('radio', { name: /By media type/ })).toBeNull();
    expect(screen.getByTestId('export-preview-panel').textContent).toContain('First file: 20260814-lena-1.HEIC');
  });

  it('with a memory, the layout and the folder carry over to the next dialog; labels start afresh', async () => {
    server({ '/api/library/export/suggest-labels': () => json({}) });
    const memory = { state: null };
    const first = renderDialog({ memory });
    await settle();
    await chooseFolder();
    fireEvent.change(field('Month'), { target: { value: '8' } });
    fireEvent.click(screen.getByRole('radio', { name: /Date sequence/ }));
    first.unmount();
    localStorage.setItem(FAVORITE_KEY, JSON.stringify({ preset: 'custom' }));
    renderDialog({ memory });
    await settle();
    expect(screen.getByTestId('export-destination').textContent).toBe('/home/u/Export');
    expect((screen.getByRole('radio', { name: /Date sequence/ }) as HTMLInputElement).checked).toBe(true);
    fireEvent.click(screen.getByRole('radio', { name: /Event sequence/ }));
    expect(field('Month').value).toBe(String(new Date(AUG14 * 1000).getMonth() + 1).padStart(2, '0'));
  });

  /** Opens the custom preset with this template typed in; gives its text field. */
  async function customTemplateOf(template: string) {
    server({ '/api/library/export/suggest-labels': () => json({}) });
    renderDialog();
    await settle();
    fireEvent.click(screen.getByRole('radio', { name: /Custom/ }));
    const box = screen.getByPlaceholderText('{device}/{year}-{month}/{originalFilename}') as HTMLInputElement;
    fireEvent.change(box, { target: { value: template } });
    fireEvent.blur(box);
    return box;
  }

  it('the parts editor inserts after the selection and moves parts', async () => {
    const box = await customTemplateOf('{year}{ext}');
    fireEvent.click(screen.getAllByTestId('export-template-part')[0]!.querySelector('[data-chip-action="select"]')!);
    fireEvent.click(screen.getByRole('button', { name: 'Insert folder /' }));
    fireEvent.click(screen.getByRole('button', { name: 'Insert {month}' }));
    expect(box.value).toBe('{year}/{month}{ext}');
    expect((screen.getByRole('button', { name: 'Insert {ext}' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Move {month} left' }));
    expect(box.value).toBe('{year}{month}/{ext}');
    expect(screen.queryByRole('button', { name: 'Remove {ext}' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Move {ext} right' })).toBeNull();
  });

  // The drag data holds what a browser's drag keeps between start and drop; text
  // dropped from elsewhere carries its own and moves nothing.
  it.each([
    ['the part dragged from the template', null, '{month}{year}-{ext}'],
    ['text dropped from elsewhere', 'hello', '{year}-{month}{ext}'],
  ])('dragging onto a part: %s', async (_name, foreign, after) => {
    const box = await customTemplateOf('{year}-{month}{ext}');
    const data = new Map<string, string>();
    const dataTransfer = { effectAllowed: 'uninitialized', dropEffect: 'none', setData: (type: string, value: string) => data.set(type, value), getData: (type: string) => data.get(type) ?? '' };
    const parts = () => screen.getAllByTestId('export-template-part');
    fireEvent.dragStart(parts()[2]!, { dataTransfer });
    expect(dataTransfer.effectAllowed).toBe('move');
    if (foreign !== null) data.set('text/plain', foreign);
    fireEvent.dragOver(parts()[0]!, { dataTransfer });
    fireEvent.drop(parts()[0]!, { dataTransfer });
    expect(box.value).toBe(after);
  });
});

describe('export from other views', () => {
  it.each([
    ['the person profile', ProfileExportDialogMount, 'profile'],
    ['the places map', MapExportDialogMount, 'library'],
  ] as const)('%s opens the dialog with its source, also for files of unknown type', async (_view, mount, source) => {
    server({ '/api/library/export/suggest-labels': () => json({ candidates: [] }) });
    const Mount = mount as unknown as ComponentType<Record<string, unknown>>;
    const files = [{ id: 21, filename: 'a.jpg', mimeType: null, takenAt: AUG14, ingestedAt: null }];
    render(<Mount source={source} fileIds={[21]} files={files} personName="Lena" onClose={vi.fn()} />);
    expect((await screen.findByRole('dialog')).getAttribute('data-export-source')).toBe(source);
    await settle();
  });
});

describe('selection toolbar', () => {
  it('draws nothing for no selection; otherwise the count, the actions in order and Clear', () => {
    const onExport = vi.fn();
    const onClear = vi.fn();
    const { rerender } = render(<SelectionToolbar count={0} actions={[]} onClear={onClear} clearLabel="Clear" />);
    expect(screen.queryByRole('toolbar')).toBeNull();
    rerender(
      <SelectionToolbar
        count={3}
        actions={[
          { id: 'export', label: 'Export', variant: 'primary', onClick: onExport },
          { id: 'delete', label: 'Remove', variant: 'danger', onClick: () => {} },
        ]}
        onClear={onClear}
        clearLabel="Clear"
      />,
    );
    const bar = screen.getByRole('toolbar', { name: 'Selection actions' });
    expect([...bar.querySelectorAll('button')].map((b) => b.textContent)).toEqual(['Export', 'Remove', 'Clear']);
    expect(bar.textContent?.startsWith('3')).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Export' }));
    fireEvent.click(screen.getByRole('button', { name: 'Clear' }));
    expect(onExport).toHaveBeenCalledTimes(1);
    expect(onClear).toHaveBeenCalledTimes(1);
  });
});

describe('export names that cannot collide or overflow', () => {
  const JAN = Date.UTC(2024, 0, 10) / 1000;
  const three: ExportFile[] = [11, 12, 13].map((id, i) => ({ id, filename: `IMG_${id}.png`, mimeType: 'image/png', takenAt: JAN + i * 86_400, ingestedAt: null }));

  it('a custom template that gives three photos one name is refused, and {sequence} makes it pass', async () => {
    const calls = server({ '/api/library/export/suggest-labels': () => json({}), '/api/library/export': () => json({ exported: 3 }) });
    renderDialog({ fileIds: three.map((f) => f.id), files: three });
    await settle();
    await chooseFolder();
    fireEvent.click(screen.getByRole('radio', { name: /^Custom/ }));
    const box = screen.getByPlaceholderText('{device}/{year}-{month}/{originalFilename}');
    fireEvent.change(box, { target: { value: '{year}{ext}' } });
    fireEvent.blur(box);
    const exportButton = screen.getByTestId('export-submit') as HTMLButtonElement;
    expect(screen.getByTestId('export-checks').textContent).toBe('Custom path gives more than one file the same name (2024.png). Add {sequence} or another token that differs between the files.');
    expect(exportButton.disabled).toBe(true);
    fireEvent.click(exportButton);
    await settle();
    expect(calls.some((c) => c.path === '/api/library/export')).toBe(false);
    fireEvent.change(box, { target: { value: '{year}-{sequence}{ext}' } });
    fireEvent.blur(box);
    expect(screen.queryByTestId('export-checks')).toBeNull();
    expect(exportButton.disabled).toBe(false);
  });

  it('a 275-character suggested label is cut to the label limit, and a name over 255 bytes is refused before sending', async () => {
    const long = 'a'.repeat(275);
    const calls = server({ '/api/library/export/suggest-labels': () => json({ who: long }), '/api/library/export': () => json({ exported: 3 }) });
    renderDialog({ fileIds: three.map((f) => f.id), files: three });
    await settle();
    await chooseFolder();
    expect(field('Who').value).toHaveLength(80);
    expect(field('Who').maxLength).toBe(80);
    // Three labels of 80 characters of two bytes each give an event name over 255 bytes.
    for (const name of ['Who', 'What', 'Where']) fireEvent.change(field(name), { target: { value: 'é'.repeat(80) } });
    const exportButton = screen.getByTestId('export-submit') as HTMLButtonElement;
    expect(screen.getByTestId('export-checks').textContent).toBe('A file or folder name would be longer than 255 bytes. Shorten the labels or the template.');
    expect(exportButton.disabled).toBe(true);
    fireEvent.click(exportButton);
    await settle();
    expect(calls.some((c) => c.path === '/api/library/export')).toBe(false);
    // The preview wraps inside the dialog instead of running out of it.
    expect(screen.getByTestId('export-preview-panel').className).toMatch(/break-all|\[overflow-wrap:anywhere\]/);
  });
});

describe('the export run', () => {
  it('a second start while one is out sends nothing and leaves the running one\'s progress', async () => {
    const calls = server({ '/api/library/export': () => new Promise<Response>(() => {}) });
    const { result } = renderHook(() => useExportRun({ open: true, onClose: vi.fn() }));
    act(() => {
      void result.current.run(2, {});
      void result.current.run(2, {});
    });
    await settle();
    expect(calls.filter((c) => c.path === '/api/library/export')).toHaveLength(1);
    expect(result.current.exporting).toBe(true);
    expect(result.current.progress).toBe('Exporting 2 selected files…');
    act(() => result.current.cancelOrClose());
    await settle();
    expect(result.current.progress).toBe('');
    expect(result.current.error).toBe('Export canceled.');
  });
});

describe('export paths by phone, from every view that opens the dialog', () => {
  const JAN = Date.UTC(2024, 0, 10) / 1000;
  // Four photos of one phone, as the server lists them: only the phone tells their `{device}/{year}` names apart.
  const raw = [31, 32, 33, 34].map((id, i) => ({ id, fileId: id, filename: `IMG_${id}.png`, mimeType: 'image/png', takenAt: JAN + i * 86_400, ingestedAt: null, thumbnailPath: null, deviceId: 'p1' }));
  const TEXT = 'Custom path gives more than one file the same name (Pixel 8/2024.png). Add {sequence} or another token that differs between the files.';

  beforeEach(() => {
    useDevicesStore.setState({ loaded: true, devices: [toDevice({ id: 'p1', deviceName: 'Pixel 8' }), toDevice({ id: 'p2', deviceName: 'iPhone 15' })] });
  });
  afterEach(() => useDevicesStore.setState({ loaded: false, devices: [] }));

  const ids = raw.map((f) => f.id);
  it.each<[string, () => ReturnType<typeof render>]>([
    ['the library grid', () => render(<ExportDialogMount source="library" fileIds={ids} files={raw.map((f) => gridItemFromFile(toMediaFile(f)))} searchQuery="" onClose={vi.fn()} onExported={vi.fn()} />)],
    ['the library search results', () => render(<ExportDialogMount source="library" fileIds={ids} files={raw.map((f) => gridItemFromResult(toSearchResult(f)))} searchQuery="" onClose={vi.fn()} onExported={vi.fn()} />)],
    ['a list that names the phone sourceDeviceId', () => render(<ExportDialogMount source="library" fileIds={ids} files={raw.map(({ deviceId, ...f }) => gridItemFromFile(toMediaFile({ ...f, sourceDeviceId: deviceId })))} searchQuery="" onClose={vi.fn()} onExported={vi.fn()} />)],
    ['the places map', () => render(<MapExportDialogMount source="library" fileIds={ids} files={raw.map((f) => mapSummaryOf(toMapFile(f)))} onClose={vi.fn()} />)],
    ['a person profile', () => render(<ProfileExportDialogMount source="profile" fileIds={ids} files={raw.map((f) => profileSummaryOf(toMediaFile(f)))} personName="Lena" onClose={vi.fn()} />)],
  ])('%s: {device}/{year} is refused for four photos of one phone, and {device}/{sequence} is not', async (_view, open) => {
    const calls = server({ '/api/library/export/suggest-labels': () => json({}), '/api/library/export': () => json({ exported: 4 }) });
    open();
    await settle();
    await chooseFolder();
    fireEvent.click(screen.getByRole('radio', { name: /^Custom/ }));
    const box = screen.getByPlaceholderText('{device}/{year}-{month}/{originalFilename}');
    fireEvent.change(box, { target: { value: '{device}/{year}' } });
    fireEvent.blur(box);
    const exportButton = screen.getByTestId('export-submit') as HTMLButtonElement;
    expect(screen.getByTestId('export-checks').textContent).toBe(TEXT);
    expect(exportButton.disabled).toBe(true);
    fireEvent.click(exportButton);
    await settle();
    expect(calls.some((c) => c.path === '/api/library/export')).toBe(false);
    fireEvent.change(box, { target: { value: '{device}/{sequence}' } });
    fireEvent.blur(box);
    expect(screen.queryByTestId('export-checks')).toBeNull();
    expect(exportButton.disabled).toBe(false);
  });
});
