import { useEffect, useState } from 'react';
import { apiJson } from '../../../../src/api/client';
import { errorText } from '../../../../src/api/errorText';
import { useServerEvent, useServerEventHandler } from '../../../../src/api/events';
import { callShell } from '../../../../src/shell/bridge';
import { SystemNotifications } from '../../../../src/shell/SystemNotifications';

/** The client and event stream, wired to a few visible probes. */
export function CorePage() {
  const [reconnects, setReconnects] = useState(0);
  const [port, setPort] = useState('…');
  const [result, setResult] = useState('');
  const ping = useServerEvent('harness:ping');
  useServerEventHandler('ws:reconnected', () => setReconnects((n) => n + 1));

  useEffect(() => {
    callShell('get_backend_port').then(
      (p) => setPort(String(p)),
      (e: unknown) => setPort(`error: ${String(e)}`),
    );
  }, []);

  const run = (path: string, init?: RequestInit) => {
    setResult('');
    apiJson(path, init).then(
      (body) => setResult(`ok ${JSON.stringify(body)}`),
      (e: unknown) => setResult(`error ${errorText(e)}`),
    );
  };

  return (
    <main className="p-4">
      <SystemNotifications />
      <p data-testid="backend-port">{port}</p>
      <p data-testid="ws-reconnects">{reconnects}</p>
      <pre data-testid="last-event">{ping === undefined ? '' : JSON.stringify(ping)}</pre>
      <button data-testid="get-devices" onClick={() => run('/api/devices')}>
        devices
      </button>
      <button
        data-testid="patch-config"
        onClick={() => run('/api/config', { method: 'PATCH', body: JSON.stringify({ colorMode: 'dark' }) })}
      >
        config
      </button>
      <pre data-testid="result">{result}</pre>
    </main>
  );
}
