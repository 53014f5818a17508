import type { Bridge, BridgeEvents, EventName } from '../../src/bridge';

type Handler = (params: Record<string, unknown>) => unknown;

/** An in-memory bridge: canned method handlers, a call log, and events pushed by the test. */
export function createFakeBridge(methods: Record<string, Handler> = {}) {
  const calls: Array<{ method: string; params: Record<string, unknown> }> = [];
  const listeners = new Map<string, Set<(data: unknown) => void>>();
  const bridge: Bridge = {
    call(method: string, params?: Record<string, unknown>) {
      const p = params ?? {};
      calls.push({ method, params: p });
      const handler = methods[method];
      if (!handler) return Promise.reject(new Error(`unexpected call ${method}`));
      try {
        return Promise.resolve(handler(p));
      } catch (err) {
        return Promise.reject(err);
      }
    },
    on(event: string, handler: (data: never) => void) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(handler as (data: unknown) => void);
      return () => listeners.get(event)!.delete(handler as (data: unknown) => void);
    },
  } as Bridge;
  function emit<E extends EventName>(event: E, data: BridgeEvents[E]) {
    for (const handler of listeners.get(event) ?? []) handler(data);
  }
  return { bridge, calls, emit };
}
