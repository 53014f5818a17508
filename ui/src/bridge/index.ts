import { ref } from 'vue';
import { createBridgeClient, type BridgeClient } from './client';
import { openQtTransport, openWebSocketTransport, takeServeKey } from './transport';
import type { Bridge } from './types';

export { BridgeError } from './client';
export type * from './types';

/** Why the shell cannot talk to the C++ side; null while everything works. */
export type BridgeProblem = 'framed' | 'no-key' | 'unreachable' | 'closed';

export const bridgeProblem = ref<BridgeProblem | null>(null);

/** Where the interface runs, from the host's hello: host dialogs exist only on the desktop. */
export const hostMode = ref<'desktop' | 'serve'>('serve');

let current: Bridge | null = null;

const HELLO_TIMEOUT_MS = 15_000;

/** The bridge every store uses; tests put a fake in with setBridge. */
export function useBridge(): Bridge {
  if (!current) throw new Error('bridge used before it was connected');
  return current;
}

export function setBridge(bridge: Bridge | null): void {
  current = bridge;
}

export class BridgeUnavailable extends Error {
  constructor(readonly problem: BridgeProblem) {
    super(problem);
  }
}

/** Opens the transport of this environment and says hello, which also authenticates for events. */
export async function connectBridge(): Promise<BridgeClient> {
  if (window.top !== window.self) throw new BridgeUnavailable('framed');
  let client: BridgeClient;
  if (window.qt?.webChannelTransport) {
    const key = window.__ORVALIS_KEY__;
    if (!key) throw new BridgeUnavailable('no-key');
    const transport = await openQtTransport().catch(() => {
      throw new BridgeUnavailable('unreachable');
    });
    client = createBridgeClient(transport, key);
  } else {
    const key = takeServeKey();
    if (!key) throw new BridgeUnavailable('no-key');
    const scheme = location.protocol === 'https:' ? 'wss' : 'ws';
    const transport = await openWebSocketTransport(`${scheme}://${location.host}/bridge`).catch(() => {
      throw new BridgeUnavailable('unreachable');
    });
    client = createBridgeClient(transport, key);
  }
  client.onClosed(() => {
    bridgeProblem.value = 'closed';
  });
  // A wrong key gets no reply but a closed connection; a host that never answers gets a time limit.
  let timer: number | undefined;
  const noAnswer = new Promise<never>((_, reject) => {
    timer = window.setTimeout(() => reject(new BridgeUnavailable('unreachable')), HELLO_TIMEOUT_MS);
  });
  try {
    const hello = await Promise.race([client.call('app.hello', {}), noAnswer]);
    hostMode.value = hello?.mode === 'desktop' ? 'desktop' : 'serve';
  } catch (err) {
    throw err instanceof BridgeUnavailable ? err : new BridgeUnavailable('closed');
  } finally {
    window.clearTimeout(timer);
  }
  setBridge(client);
  return client;
}
