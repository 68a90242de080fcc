import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { createFixture, disposeFixture, freshPagePerTest, until } from '../lib/fixture.mjs';

describe('client and event stream against the reference server', () => {
  let f;

  before(async () => {
    f = await createFixture();
  });

  after(() => disposeFixture(f));
  freshPagePerTest(() => f);
  beforeEach(async () => {
    await f.open('core');
    await until(async () => Number(await f.text('ws-reconnects')) >= 1, { what: 'first socket open' });
  });

  it('reads the port through the shell channel', async () => {
    assert.equal(await f.text('backend-port'), String(f.server.port));
  });

  it('shows a live event pushed by the server', async () => {
    const { delivered } = await f.server.emit('harness:ping', { n: 1, text: '<b>x</b>' });
    assert.equal(delivered, 1);
    await until(async () => (await f.text('last-event')) === '{"n":1,"text":"<b>x</b>"}', { what: 'event shown' });
  });

  it('sends the token on every request and a nonce only on mutating ones', async () => {
    await f.server.control('DELETE', '/__control/requests');
    await f.page.getByTestId('get-devices').click();
    await until(async () => (await f.text('result')).startsWith('ok'), { what: 'devices answer' });
    await f.page.getByTestId('patch-config').click();
    await until(async () => (await f.text('result')).startsWith('ok'), { what: 'config answer' });
    const [get] = await f.server.requests('/api/devices');
    const [patch] = await f.server.requests('/api/config');
    assert.equal(get.token, f.server.token());
    assert.equal(get.nonce, null);
    assert.equal(patch.token, f.server.token());
    assert.match(patch.nonce, /^[0-9a-f-]{36}$/);
    assert.equal(patch.contentType, 'application/json');
    assert.equal(get.origin, f.origin);
  });

  it('re-reads a rotated token after a 403 and retries once', async () => {
    const before = f.server.token();
    await f.server.control('POST', '/__control/token/rotate');
    await f.server.control('DELETE', '/__control/requests');
    await f.page.getByTestId('get-devices').click();
    await until(async () => (await f.text('result')).startsWith('ok'), { what: 'devices after rotation' });
    const tries = await f.server.requests('/api/devices');
    assert.deepEqual(
      tries.map((r) => r.token),
      [before, f.server.token()],
    );
    assert.ok(f.shell.names().filter((n) => n === 'get_api_token').length >= 2);
  });

  it('a forced 403 on every try gives exactly one retry with a fresh nonce, then the error text', async () => {
    await f.server.control('DELETE', '/__control/requests');
    await f.server.control('POST', '/__control/rules', { path: '/api/config', action: 'status', status: 403, body: 'forced', times: 2 });
    await f.page.getByTestId('patch-config').click();
    await until(async () => (await f.text('result')).startsWith('error'), { what: 'config error' });
    assert.equal(await f.text('result'), 'error forced');
    const tries = await f.server.requests('/api/config');
    assert.equal(tries.length, 2);
    assert.notEqual(tries[0].nonce, tries[1].nonce);
  });

  it('reconnects after the server restarts and raises ws:reconnected again', async () => {
    const opened = Number(await f.text('ws-reconnects'));
    await f.server.restart();
    // the page retries 5 s after the close, with a fresh ticket
    await until(async () => Number(await f.text('ws-reconnects')) > opened, { timeout: 20_000, what: 'reconnect' });
    await f.server.emit('harness:ping', { n: 2 });
    await until(async () => (await f.text('last-event')) === '{"n":2}', { what: 'event after restart' });
  });

  it('a dropped ticket request is retried and the stream comes back', async () => {
    const opened = Number(await f.text('ws-reconnects'));
    await f.server.restart();
    await f.server.control('POST', '/__control/rules', { path: '/api/ws-ticket', action: 'drop', times: 1 });
    await until(async () => Number(await f.text('ws-reconnects')) > opened, { timeout: 25_000, what: 'reconnect after drop' });
    assert.ok((await f.server.requests('/api/ws-ticket')).length >= 2);
  });
});
