import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { firstStatusText, retryStatusText } from '../../src/boot/boot';
import { resetApiClientForTests } from '../../src/api/client';
import { attemptText, waitForBackend, type BackendStartupError } from '../../src/boot/startupGate';
import i18n from '../../src/i18n';
import { BackendErrorScreen, isAnotherCopyReason, portFromReason } from '../../src/boot/BackendErrorScreen';
import {
  REPORT_DEDUP_MS,
  reportFromRejection,
  resetClientErrorReporterForTests,
  sendClientErrorReport,
  type ClientErrorReport,
} from '../../src/boot/ClientErrorReporter';
import { flush, installShell, json, removeShell, stubFetch } from './helpers';

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  removeShell();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('port in the reason', () => {
  it.each<[string, number | null]>([
    ['Port 7827 is occupied by nginx (PID 3). Quit that program, then restart Tovrin Sync AI.', 7827],
    ['port 7836 is already in use', 7836],
    ['PORT\t7826   IS OCCUPIED by x', 7826],
    ['Port 7837 is occupied by another program.', null],
    ['Port 7825 is occupied by another program.', null],
    ['port 78270 is occupied', null],
    ['port 7827 was occupied', null],
    ['All ports in range [7830–7830] are in use', 7830],
    ['All ports in range [7830-7830] are in use', 7830],
    ['All ports in range [7830-7831] are in use', null],
    ['all ports in range [7829–7829] ARE IN USE', 7829],
    ['Another copy of the Tovrin sync server is running (PID 9) on port 7828. Quit the other copy', 7828],
    ['an old development backend\nis still listening on port 7831', 7831],
    ['Another copy is running on port 78281', null],
    ['Another copy is running on port 7838', null],
    ['port 7827: Failed to fetch', null],
    ['Backend failed to start. Last check: port 7827 returned HTTP 503', null],
    ['', null],
  ])('%s', (reason, port) => {
    expect(portFromReason(reason)).toBe(port);
  });

  it('finds the port behind a very long reason', () => {
    expect(portFromReason(`${'long text '.repeat(10_000)} port 7827 is occupied`)).toBe(7827);
  });

  it.each([
    ['Another copy of the Tovrin sync server is running (PID 1) on port 7826.', true],
    ['ANOTHER COPY OF THE TOVRIN SYNC SERVER', true],
    ['An old development backend holds the port', true],
    ['Another copy of something else', false],
  ])('another copy: %s', (reason, yes) => {
    expect(isAnotherCopyReason(reason)).toBe(yes);
  });
});

function setUserAgent(ua: string) {
  vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(ua);
}

describe('BackendErrorScreen', () => {
  const retry = () => Promise.resolve();

  it('busy: the taking-a-while heading and paragraph, no port box, no tip', () => {
    setUserAgent('Mozilla/5.0 (Windows NT 10.0)');
    render(<BackendErrorScreen reason="Backend failed to start. Last check: port 7826 is occupied" busy retry={retry} />);
    expect(screen.getByTestId('backend-error-heading').textContent).toBe('Backend is taking a while to start');
    expect(screen.getByText(/It usually resolves within a few minutes/)).toBeTruthy();
    expect(screen.queryByTestId('port-box')).toBeNull();
    expect(screen.queryByTestId('windows-tip')).toBeNull();
    expect(screen.getByTestId('backend-retry').textContent).toBe('Check Again');
  });

  it('a held port: the port box, the link and Check Again', () => {
    setUserAgent('Mozilla/5.0 (Windows NT 10.0)');
    render(
      <BackendErrorScreen
        reason="Port 7827 is occupied by nginx (PID 311). Quit that program, then restart Tovrin Sync AI."
        busy={false}
        retry={retry}
      />,
    );
    expect(screen.getByTestId('backend-error-heading').textContent).toBe('Backend failed to start');
    const box = screen.getByTestId('port-box');
    expect(box.textContent).toContain('Port 7827 is already in use');
    expect(box.textContent).toContain('Free port 7827 or choose another port in Connection settings. Then click Check Again.');
    expect(box.textContent).toContain('Tovrin Sync AI does not start on another port because phones may connect to the wrong app.');
    expect(screen.getByText('Choose another port').getAttribute('href')).toBe('/settings?tab=connection');
    expect(screen.queryByTestId('windows-tip')).toBeNull();
    expect(screen.getByTestId('backend-retry').textContent).toBe('Check Again');
  });

  it('another copy: asks to stop the other server', () => {
    render(
      <BackendErrorScreen
        reason="Another copy of the Tovrin sync server is running (PID 9) on port 7828. Quit the other copy, then restart Tovrin Sync AI."
        busy={false}
        retry={retry}
      />,
    );
    expect(screen.getByTestId('port-box').textContent).toContain('Stop the other Tovrin Sync server first. Then click Check Again.');
  });

  it.each([
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', true],
    ['Mozilla/5.0 (X11; Linux x86_64)', false],
  ])('no port: the Windows tip only on Windows (%s)', (ua, shown) => {
    setUserAgent(ua);
    render(<BackendErrorScreen reason="Backend failed to start. Last check: port 7826: Failed to fetch" busy={false} retry={retry} />);
    expect(screen.queryByTestId('windows-tip') !== null).toBe(shown);
    expect(screen.getByTestId('backend-retry').textContent).toBe('Try Again');
    expect(screen.queryByText('Open data folder')).toBeNull(); // outside the shell
  });

  it('Try Again restarts the server inside the shell, then runs the gate again', async () => {
    const { invoke } = installShell({ restart_backend: () => null, open_data_folder: () => null });
    let finish!: () => void;
    const rerun = vi.fn(() => new Promise<void>((r) => (finish = r)));
    render(<BackendErrorScreen reason="Backend failed to start" busy={false} retry={rerun} />);
    fireEvent.click(screen.getByTestId('backend-retry'));
    expect(screen.getByTestId('backend-retry').textContent).toBe('Checking…');
    expect((screen.getByTestId('backend-retry') as HTMLButtonElement).disabled).toBe(true);
    await act(() => flush());
    expect(invoke.mock.calls.map((c) => c[0])).toEqual(['restart_backend']);
    expect(rerun).toHaveBeenCalledTimes(1);
    finish();
  });

  it('a failed restart enters the retry-failed state without running the gate', async () => {
    installShell({ restart_backend: () => Promise.reject('kill failed'), open_data_folder: () => Promise.reject('no folder') });
    const rerun = vi.fn(() => Promise.resolve());
    render(<BackendErrorScreen reason="Backend failed to start" busy={false} retry={rerun} />);
    fireEvent.click(screen.getByTestId('backend-retry'));
    await act(() => flush());
    expect(rerun).not.toHaveBeenCalled();
    expect(screen.getByTestId('retry-failed').textContent).toBe(
      'Could not start the backend after retrying. Please restart the application.',
    );
    expect(screen.queryByTestId('backend-retry')).toBeNull();
    fireEvent.click(screen.getByText('Open data folder'));
    await act(() => flush());
    expect(console.warn).toHaveBeenCalledWith('[BackendErrorScreen] open_data_folder failed:', 'no folder');
    expect(screen.getByTestId('retry-failed')).toBeTruthy();
  });

  it.each([
    ['before a retry', false],
    ['after a failed retry', true],
  ])('a data folder the desktop cannot open is said under the button (%s), and goes with the next try', async (_when, retryFailed) => {
    let answer: () => unknown = () => Promise.reject('Failed to open folder: No application is registered as handling this file');
    installShell({ restart_backend: () => null, open_data_folder: () => answer() });
    render(<BackendErrorScreen reason="Backend failed to start" busy={false} retry={() => Promise.resolve()} retryFailed={retryFailed} />);
    fireEvent.click(screen.getByText('Open data folder'));
    await act(() => flush());
    expect(screen.getByTestId('open-data-folder-failed').textContent).toBe(
      'Could not open the data folder: Failed to open folder: No application is registered as handling this file',
    );
    answer = () => null;
    fireEvent.click(screen.getByText('Open data folder'));
    await act(() => flush());
    expect(screen.queryByTestId('open-data-folder-failed')).toBeNull();
  });
});

describe('start and error screens in the window language', () => {
  afterEach(() => i18n.changeLanguage('en'));
  afterEach(() => {
    vi.useRealTimers();
    resetApiClientForTests();
  });

  it.each([
    {
      lng: 'zh-CN',
      status: ['正在启动 Tovrin Sync AI 后台服务…', '正在重试…', '正在查找后台服务…', '正在等待后台服务…（7/60）'],
      heading: '后端启动失败',
      portBox: ['端口 7827 已被占用', '请释放端口 7827，或在连接设置中选择其他端口，然后点击再次检查。', '因为手机可能会连接到错误的应用'],
      link: '选择其他端口',
      button: '再次检查',
      tip: ['Windows 安全中心提示', '隔离了内置的后端 tovrin-sync-server.exe。', '有关 sharp、native 或 .node 的错误'],
      tryAgain: '重试',
      busy: '后端启动需要一些时间',
      folder: '打开数据文件夹',
      folderFailed: '无法打开数据文件夹：no folder',
      retryFailed: '重试后仍无法启动后端。请重新启动应用程序。',
      refused: '同步服务器拒绝了此应用',
      texts: ['无法加载界面文字', '只是此窗口的文字缺失', '仍无法加载界面文字。请重新启动应用程序。'],
    },
    {
      lng: 'zh-TW',
      status: ['正在啟動 Tovrin Sync AI 背景服務…', '正在重試…', '正在尋找背景服務…', '正在等待背景服務…（7/60）'],
      heading: '後端啟動失敗',
      portBox: ['連接埠 7827 已被佔用', '請釋放連接埠 7827，或在連線設定中選擇其他連接埠，然後按一下再次檢查。', '因為手機可能會連線到錯誤的應用程式'],
      link: '選擇其他連接埠',
      button: '再次檢查',
      tip: ['Windows 安全性提示', '隔離了內建的後端 tovrin-sync-server.exe。', '有關 sharp、native 或 .node 的錯誤'],
      tryAgain: '再試一次',
      busy: '後端啟動需要一些時間',
      folder: '開啟資料資料夾',
      folderFailed: '無法開啟資料資料夾：no folder',
      retryFailed: '重試後仍無法啟動後端。請重新啟動應用程式。',
      refused: '同步伺服器拒絕了此應用程式',
      texts: ['無法載入介面文字', '只是此視窗的文字缺失', '仍無法載入介面文字。請重新啟動應用程式。'],
    },
  ])('$lng', async (c) => {
    await i18n.changeLanguage(c.lng);
    expect([firstStatusText(), retryStatusText(), attemptText(0), attemptText(7)]).toEqual(c.status);

    setUserAgent('Mozilla/5.0 (Windows NT 10.0; Win64; x64)');
    installShell({ restart_backend: () => Promise.reject('kill failed'), open_data_folder: () => Promise.reject('no folder') });
    const held = render(<BackendErrorScreen reason="Port 7827 is occupied by nginx (PID 3)." busy={false} retry={() => Promise.resolve()} />);
    expect(screen.getByTestId('backend-error-heading').textContent).toBe(c.heading);
    const box = screen.getByTestId('port-box');
    for (const part of c.portBox) expect(box.textContent).toContain(part);
    expect(box.querySelector('strong')?.textContent).toBe(c.button);
    expect(screen.getByText(c.link).getAttribute('href')).toBe('/settings?tab=connection');
    expect(screen.getByTestId('backend-retry').textContent).toBe(c.button);
    held.unmount();

    const noPort = render(<BackendErrorScreen reason="Backend failed to start" busy={false} retry={() => Promise.resolve()} />);
    const tip = screen.getByTestId('windows-tip');
    for (const part of c.tip) expect(tip.textContent).toContain(part);
    expect(tip.querySelector('code')?.textContent).toBe('tovrin-sync-server.exe');
    expect(screen.getByTestId('backend-retry').textContent).toBe(c.tryAgain);
    fireEvent.click(screen.getByText(c.folder));
    await act(() => flush());
    expect(screen.getByTestId('open-data-folder-failed').textContent).toBe(c.folderFailed);
    fireEvent.click(screen.getByTestId('backend-retry'));
    await act(() => flush());
    expect(screen.getByTestId('retry-failed').textContent).toBe(c.retryFailed);
    noPort.unmount();

    const busy = render(<BackendErrorScreen reason="x" busy retry={() => Promise.resolve()} />);
    expect(screen.getByTestId('backend-error-heading').textContent).toBe(c.busy);
    busy.unmount();

    const refused = render(<BackendErrorScreen reason="x" failure="tokenRefused" busy={false} retry={() => Promise.resolve()} />);
    expect(screen.getByTestId('backend-error-heading').textContent).toBe(c.refused);
    refused.unmount();

    render(
      <BackendErrorScreen
        reason="TypeError: Failed to fetch dynamically imported module: tovrin://localhost/assets/pageTexts.zh-CN-x.js"
        failure="texts"
        busy={false}
        retry={() => Promise.resolve()}
        retryFailed
      />,
    );
    expect(screen.getByTestId('backend-error-screen').textContent).not.toMatch(/Failed to fetch|tovrin:/);
    expect(screen.getByTestId('backend-error-heading').textContent).toBe(c.texts[0]);
    expect(screen.getByTestId('backend-error-hint').textContent).toContain(c.texts[1]);
    expect(screen.getByTestId('retry-failed').textContent).toBe(c.texts[2]);
  });

  // The gate's own reason is said in the window's language, and the port box still finds its port.
  it.each([
    {
      lng: 'zh-CN',
      cause: 'port_owned_by_other',
      reason: '端口 7827 被 nginx（PID 311）占用。请退出该程序，然后重新启动 Tovrin Sync AI。 最后一次检查：端口 7827 返回了 HTTP 404',
      box: ['端口 7827 已被占用', '请释放端口 7827'],
    },
    {
      lng: 'zh-TW',
      cause: 'foreign_server',
      reason: '另一個 Tovrin 同步伺服器副本正在連接埠 7827 上執行（PID 311）。請結束該副本，然後重新啟動 Tovrin Sync AI。 最後一次檢查：連接埠 7827 傳回了 HTTP 404',
      box: ['連接埠 7827 已被佔用', '請先停止另一個'],
    },
  ])('$lng: held port from the gate, in reason and port box', async (c) => {
    await i18n.changeLanguage(c.lng);
    vi.useFakeTimers();
    resetApiClientForTests();
    installShell({
      get_backend_port: () => 7827,
      get_api_token: () => 'tok',
      get_backend_status: () => ({ state: 'down', cause: c.cause, port: 7827, occupant: { name: 'nginx', pid: 311 }, instanceId: 'i' }),
    });
    stubFetch(() => json({}, 404));
    const failed = waitForBackend(() => {}, () => {}).then(
      () => null,
      (e: unknown) => e as BackendStartupError,
    );
    await vi.runAllTimersAsync();
    const error = await failed;
    expect(error?.message).toBe(c.reason);
    render(<BackendErrorScreen reason={error!.message} held={error!.held} busy={error!.busy} retry={() => Promise.resolve()} />);
    expect(screen.getByTestId('backend-error-reason').textContent).toBe(c.reason);
    const box = screen.getByTestId('port-box');
    for (const part of c.box) expect(box.textContent).toContain(part);
  });
});

describe('ClientErrorReporter', () => {
  const report = (message: string, stack?: string): ClientErrorReport => ({
    message,
    ...(stack ? { stack } : {}),
    source: 'window.onerror',
    url: 'tovrin://localhost/activity',
  });

  beforeEach(() => resetClientErrorReporterForTests());

  it('drops the same report within 5 s, and sends it again later', async () => {
    const { calls } = stubFetch(() => json({ ok: true }));
    sendClientErrorReport(report('A', 'at x'), 1_000);
    sendClientErrorReport(report('A', 'at x'), 1_000 + REPORT_DEDUP_MS - 1);
    sendClientErrorReport(report('A', 'at x'), 1_000 + REPORT_DEDUP_MS - 1 + REPORT_DEDUP_MS);
    expect(calls).toHaveLength(2);
  });

  it('A, B, A within 5 s sends three', () => {
    const { calls } = stubFetch(() => json({ ok: true }));
    sendClientErrorReport(report('A'), 0);
    sendClientErrorReport(report('B'), 1);
    sendClientErrorReport(report('A'), 2);
    expect(calls.map((c) => JSON.parse(String(c.body)).message)).toEqual(['A', 'B', 'A']);
  });

  it('keys on the first 200 characters of the stack only', () => {
    const { calls } = stubFetch(() => json({ ok: true }));
    const head = 's'.repeat(200);
    sendClientErrorReport(report('A', `${head}one`), 0);
    sendClientErrorReport(report('A', `${head}two`), 1);
    expect(calls).toHaveLength(1);
  });

  it('posts JSON without a token to the current port', async () => {
    const { calls } = stubFetch(() => json({ ok: true }));
    sendClientErrorReport(report('boom', 'Error: boom'), 0);
    expect(calls[0]!.url).toBe('http://127.0.0.1:7826/api/client-error');
    expect(calls[0]!.method).toBe('POST');
    expect(calls[0]!.headers.get('Content-Type')).toBe('application/json');
    expect(calls[0]!.headers.has('X-Tovrin-Token')).toBe(false);
    expect(JSON.parse(String(calls[0]!.body))).toEqual(report('boom', 'Error: boom'));
  });

  it.each([
    [() => json({}, 400), '[ClientErrorReporter] backend rejected error report: HTTP 400'],
    [() => Promise.reject(new TypeError('down')), '[ClientErrorReporter] failed to report error to backend:'],
  ])('logs a failed report once and does not retry', async (answer, line) => {
    const { calls } = stubFetch(answer);
    sendClientErrorReport(report('x'), 0);
    await flush();
    expect(calls).toHaveLength(1);
    expect((console.warn as unknown as { mock: { calls: unknown[][] } }).mock.calls[0]![0]).toBe(line);
  });

  it.each<[unknown, string, boolean]>([
    [new Error('bad'), 'bad', true],
    ['plain text', 'plain text', false],
    [42, '42', false],
    [undefined, 'undefined', false],
    [Object.create(null), '(unhandledrejection reason could not be stringified)', false],
    [{ toString: () => { throw new Error('no'); } }, '(unhandledrejection reason could not be stringified)', false],
  ])('rejection reason %#', (reason, message, hasStack) => {
    const r = reportFromRejection({ reason } as PromiseRejectionEvent);
    expect(r.message).toBe(message);
    expect(r.source).toBe('unhandledrejection');
    expect('stack' in r).toBe(hasStack);
  });
});
