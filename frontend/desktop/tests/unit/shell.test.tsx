import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initApiToken, resetApiClientForTests } from '../../src/api/client';
import { dispatchServerEvent, resetServerEventsForTests } from '../../src/api/events';
import { chooseFolder, nativeConfirm, nativeErrorMessage } from '../../src/shell/nativeDialog';
import { SystemNotifications, syncDoneNotificationBody } from '../../src/shell/SystemNotifications';
import { systemNotify } from '../../src/shell/systemNotify';
import { ARGUMENT_TABLE } from '../pages/lib/command-args.mjs';
import { FakeWebSocket, flush, installShell, json, removeShell, stubFetch } from './helpers';

interface HostOptions {
  focused?: boolean | (() => never);
  granted?: boolean;
  requestAnswer?: string;
  attentionFails?: boolean;
}

function host(o: HostOptions = {}) {
  return installShell({
    'host:window:is_focused': () => (typeof o.focused === 'function' ? o.focused() : (o.focused ?? false)),
    'host:window:request_user_attention': () => (o.attentionFails ? Promise.reject('no window') : null),
    'host:notification:is_permission_granted': () => o.granted ?? true,
    'host:notification:request_permission': () => o.requestAnswer ?? 'denied',
    'host:notification:notify': () => null,
    'host:dialog:message': (args) => args.buttons === 'okCancel',
    'host:dialog:open': () => ['/home/u/Pictures', '/other'],
    get_api_token: () => 'tok',
  });
}

const names = (invoke: ReturnType<typeof host>['invoke']) => invoke.mock.calls.map((c) => c[0]);

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  removeShell();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('the unit tests\' shell stand-in', () => {
  it('refuses bad arguments with the shell dispatcher\'s texts before a handler runs', async () => {
    const handler = vi.fn(() => 'body ran');
    const { invoke } = installShell(Object.fromEntries(Object.keys(ARGUMENT_TABLE.commands).map((name) => [name, handler])));
    for (const c of ARGUMENT_TABLE.cases) {
      await expect(invoke(c.command, c.args as Record<string, unknown>), `${c.command} ${JSON.stringify(c.args)}`).rejects.toBe(c.error);
    }
    expect(handler).not.toHaveBeenCalled();
    await expect(invoke('open_url', { url: 'https://example.com' })).resolves.toBe('body ran');
  });
});

describe('systemNotify', () => {
  it('does nothing outside the shell', async () => {
    await expect(systemNotify('t', 'b')).resolves.toBeUndefined();
  });

  it('does nothing while the window is focused', async () => {
    const { invoke } = host({ focused: true });
    await systemNotify('t', 'b', 'critical');
    expect(names(invoke)).toEqual(['host:window:is_focused']);
  });

  it.each([
    ['critical', 'critical'],
    ['informational', 'informational'],
  ] as const)('asks for %s attention and notifies when unfocused', async (kind, attention) => {
    const { invoke } = host({ focused: false });
    await systemNotify('Title', 'Body', kind);
    expect(invoke).toHaveBeenCalledWith('host:window:request_user_attention', { kind: attention });
    expect(invoke).toHaveBeenCalledWith('host:notification:notify', { title: 'Title', body: 'Body' });
  });

  it('treats a failed focus question as unfocused and goes on after a failed attention request', async () => {
    const { invoke } = host({
      focused: () => {
        throw 'no';
      },
      attentionFails: true,
    });
    await systemNotify('T', 'B');
    expect(console.warn).toHaveBeenCalledWith('[systemNotify] requestUserAttention failed:', 'no window');
    expect(invoke).toHaveBeenCalledWith('host:notification:notify', { title: 'T', body: 'B' });
  });

  it.each([
    ['denied', false],
    ['granted', true],
  ])('permission request answered %s notifies: %s', async (answer, notifies) => {
    const { invoke } = host({ granted: false, requestAnswer: answer });
    await systemNotify('T', 'B');
    expect(names(invoke)).toContain('host:window:request_user_attention');
    expect(names(invoke).includes('host:notification:notify')).toBe(notifies);
    expect(console.warn).not.toHaveBeenCalled();
  });
});

describe('native dialogs', () => {
  it('a confirmation given only the OK label shows Cancel as the second button', async () => {
    const { invoke } = host();
    await expect(nativeConfirm('Forget this phone?', { title: 'Forget', okLabel: 'Forget' })).resolves.toBe(true);
    expect(invoke).toHaveBeenCalledWith('host:dialog:message', {
      message: 'Forget this phone?',
      title: 'Forget',
      kind: 'warning',
      okLabel: 'Forget',
      cancelLabel: 'Cancel',
      buttons: 'okCancel',
    });
  });

  it('a confirmation that cannot be shown fails for the caller', async () => {
    installShell({ 'host:dialog:message': () => Promise.reject('dialog unavailable') });
    await expect(nativeConfirm('x', { okLabel: 'OK' })).rejects.toBe('dialog unavailable');
  });

  it('the error box never fails and logs both failures', async () => {
    installShell({ 'host:dialog:message': () => Promise.reject('still broken') });
    await expect(nativeErrorMessage('first')).resolves.toBeUndefined();
    expect(console.error).toHaveBeenCalledWith('[nativeDialog] confirmation dialog failed:', 'first');
    expect(console.error).toHaveBeenCalledWith('[nativeDialog] error dialog also failed:', 'still broken');
  });

  const fixed = 'Could not show the confirmation dialog. Please try again.';
  it.each([
    ["the shell's reason as an error", new Error('no display to show the dialog on'), `${fixed}\n\nno display to show the dialog on`],
    ['a reason the shell sent as text', 'dialog helper exited with status 1', `${fixed}\n\ndialog helper exited with status 1`],
    ["a server's error field", new Error('API error 503: {"error":"opener is busy"}'), `${fixed}\n\nopener is busy`],
    ['no reason at all', new Error(''), fixed],
  ])('the error box shows the fixed text with %s', async (_what, error, message) => {
    const { invoke } = host();
    await nativeErrorMessage(error);
    expect(invoke).toHaveBeenCalledWith('host:dialog:message', { message, kind: 'error', okLabel: 'OK', buttons: 'ok' });
  });

  it.each([
    ['/a', '/a'],
    [['/b', '/c'], '/b'],
    [null, null],
    [42, null],
  ])('folder picker answer %j gives %j', async (answer, folder) => {
    const { invoke } = installShell({ 'host:dialog:open': () => answer });
    await expect(chooseFolder({ title: 'Pick' })).resolves.toBe(folder);
    expect(invoke).toHaveBeenCalledWith('host:dialog:open', { title: 'Pick', directory: true, multiple: false });
  });
});

describe('SystemNotifications', () => {
  it.each([
    [{ filesReceived: 1, deviceName: 'Pixel' }, '1 photo received from Pixel'],
    [{ filesReceived: 12, deviceName: 'Pixel' }, '12 photos received from Pixel'],
    [{ filesReceived: 3 }, '3 photos received'],
    [{ filesReceived: 0, deviceName: 'Pixel' }, null],
    [{ deviceName: 'Pixel' }, null],
    [{ filesReceived: '5', deviceName: 'Pixel' }, null],
    [null, null],
    ['done', null],
  ])('sync:done %j -> %j', (payload, body) => {
    expect(syncDoneNotificationBody(payload)).toBe(body);
  });

  beforeEach(async () => {
    resetApiClientForTests();
    resetServerEventsForTests();
    FakeWebSocket.instances = [];
    vi.stubGlobal('WebSocket', FakeWebSocket);
  });

  afterEach(() => resetServerEventsForTests());

  it('notifies a pairing request once, even when it shows up again after connected', async () => {
    const { invoke } = host({ focused: false });
    await initApiToken();
    stubFetch((req) =>
      req.url.endsWith('/api/pair/pending')
        ? json({ requests: [{ id: 'r1', deviceName: 'Pixel' }, { id: 'r2', deviceName: 'x'.repeat(300) }] })
        : json({ ticket: 't' }),
    );
    const view = render(<SystemNotifications />);
    await act(flush);
    act(() => dispatchServerEvent('pair:request', { id: 'r1', deviceName: 'Pixel' }));
    await act(flush);
    act(() => dispatchServerEvent('connected', { serverTime: 1 }));
    await act(() => flush(30));
    const bodies = invoke.mock.calls.filter((c) => c[0] === 'host:notification:notify').map((c) => c[1]);
    expect(bodies).toEqual([
      {
        title: 'Phone wants to connect',
        body: 'Pixel is asking for permission to sync photos. Open Tovrin Sync AI to allow or reject.',
      },
      {
        title: 'Phone wants to connect',
        body: `${'x'.repeat(63)}… is asking for permission to sync photos. Open Tovrin Sync AI to allow or reject.`,
      },
    ]);
    view.unmount();
  });

  it('says nothing for sync:done while the window is focused', async () => {
    const { invoke } = host({ focused: true });
    stubFetch(() => json({ ticket: 't' }));
    render(<SystemNotifications />);
    await act(flush);
    act(() => dispatchServerEvent('sync:done', { filesReceived: 4, deviceName: 'Pixel' }));
    await act(flush);
    expect(names(invoke)).not.toContain('host:notification:notify');
  });
});
