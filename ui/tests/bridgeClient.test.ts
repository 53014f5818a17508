import { afterEach, describe, expect, it, vi } from 'vitest';
import { BridgeError, createBridgeClient, type Transport } from '../src/bridge/client';
import { RUN_KEY_STORAGE, takeServeKey } from '../src/bridge/transport';

function fakeTransport() {
  const sent: Array<Record<string, unknown>> = [];
  let deliver: (text: string) => void = () => {};
  let close: () => void = () => {};
  const transport: Transport = {
    send: (text) => sent.push(JSON.parse(text)),
    onMessage: (h) => (deliver = h),
    onClose: (h) => (close = h),
  };
  return { transport, sent, deliver: (msg: unknown) => deliver(JSON.stringify(msg)), close: () => close() };
}

describe('bridge client', () => {
  it('numbers requests, carries the key, and resolves each reply by its id', async () => {
    const pipe = fakeTransport();
    const client = createBridgeClient(pipe.transport, 'abc123');
    const first = client.call('app.hello', {});
    const second = client.call('model.testApiKey', { apiKey: 'k' });
    expect(pipe.sent).toEqual([
      { id: 1, key: 'abc123', method: 'app.hello', params: {} },
      { id: 2, key: 'abc123', method: 'model.testApiKey', params: { apiKey: 'k' } },
    ]);
    pipe.deliver({ id: 2, result: { ok: true } });
    pipe.deliver({ id: 1, result: { version: '0.1.0', mode: 'serve' } });
    await expect(second).resolves.toEqual({ ok: true });
    await expect(first).resolves.toEqual({ version: '0.1.0', mode: 'serve' });
  });

  it('rejects with an Error that keeps the typed name, code and extra fields', async () => {
    const pipe = fakeTransport();
    const client = createBridgeClient(pipe.transport, 'k');
    const call = client.call('model.saveApiKey', { apiKey: 'short' });
    pipe.deliver({ id: 1, error: { name: 'ApiKeyError', message: 'bad key', code: 'INVALID_FORMAT', status: 400 } });
    const err = await call.catch((e) => e);
    expect(err).toBeInstanceOf(BridgeError);
    expect(err).toBeInstanceOf(Error);
    expect(err).toMatchObject({ name: 'ApiKeyError', message: 'bad key', code: 'INVALID_FORMAT', status: 400 });
  });

  it('dispatches events to subscribers until they unsubscribe, and ignores junk', () => {
    const pipe = fakeTransport();
    const client = createBridgeClient(pipe.transport, 'k');
    const seen: unknown[] = [];
    const off = client.on('model.apiKeyChanged', (d) => seen.push(d));
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    pipe.deliver({ event: 'model.apiKeyChanged', data: { present: true } });
    pipe.deliver({ event: 'theme.changed', data: { mode: 'dark' } });
    pipe.deliver({ id: 99, result: null }); // a reply nobody waits for
    off();
    pipe.deliver({ event: 'model.apiKeyChanged', data: { present: false } });
    expect(seen).toEqual([{ present: true }]);
    warn.mockRestore();
  });

  it('rejects pending and later calls once the connection closes', async () => {
    const pipe = fakeTransport();
    const client = createBridgeClient(pipe.transport, 'k');
    const onClosed = vi.fn();
    client.onClosed(onClosed);
    const pending = client.call('chat.open', {});
    pipe.close();
    await expect(pending).rejects.toMatchObject({ name: 'BridgeClosedError' });
    await expect(client.call('app.snapshot', {})).rejects.toMatchObject({ name: 'BridgeClosedError' });
    expect(onClosed).toHaveBeenCalledTimes(1);
  });
});

describe('serve-mode run key', () => {
  afterEach(() => {
    sessionStorage.clear();
    history.replaceState(null, '', '/');
  });

  it('takes the key from the fragment, keeps it for reloads and drops it from the address', () => {
    history.replaceState(null, '', '/settings?tab=1#key=00ff00ff');
    expect(takeServeKey()).toBe('00ff00ff');
    expect(sessionStorage.getItem(RUN_KEY_STORAGE)).toBe('00ff00ff');
    expect(location.hash).toBe('');
    expect(location.pathname + location.search).toBe('/settings?tab=1');
    // A reload without the fragment finds the kept key.
    expect(takeServeKey()).toBe('00ff00ff');
  });

  it('has no key without fragment or stored value', () => {
    history.replaceState(null, '', '/office#other=1');
    expect(takeServeKey()).toBeNull();
  });
});
