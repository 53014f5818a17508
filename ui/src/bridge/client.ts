import type { Bridge, BridgeErrorPayload, BridgeEvents, EventName, MethodName, Params, Result } from './types';

/** A reply error, rejected as a real Error that keeps every field of the wire object. */
export class BridgeError extends Error {
  code?: string;
  [field: string]: unknown;

  constructor(payload: BridgeErrorPayload) {
    super(payload.message);
    Object.assign(this, payload);
    this.name = payload.name;
  }
}

/** The pipe the client writes to; the same text messages travel over QWebChannel and WebSocket. */
export interface Transport {
  send(text: string): void;
  onMessage(handler: (text: string) => void): void;
  onClose(handler: () => void): void;
}

interface Pending {
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
}

export interface BridgeClient extends Bridge {
  /** Called once when the pipe closes; pending requests are rejected first. */
  onClosed(handler: () => void): void;
}

export function createBridgeClient(transport: Transport, key: string): BridgeClient {
  let nextId = 1;
  let closed = false;
  const pending = new Map<number, Pending>();
  const handlers = new Map<string, Set<(data: unknown) => void>>();
  const closeHandlers: Array<() => void> = [];

  transport.onMessage((text) => {
    let msg: { id?: unknown; result?: unknown; error?: BridgeErrorPayload; event?: unknown; data?: unknown };
    try {
      msg = JSON.parse(text);
    } catch {
      console.warn('[Bridge] dropped a message that is not JSON');
      return;
    }
    if (typeof msg.event === 'string') {
      const set = handlers.get(msg.event);
      if (!set) return;
      for (const handler of [...set]) {
        try {
          handler(msg.data ?? {});
        } catch (err) {
          console.error(`[Bridge] handler of ${msg.event} failed:`, err);
        }
      }
      return;
    }
    if (typeof msg.id !== 'number') return;
    const waiter = pending.get(msg.id);
    if (!waiter) return;
    pending.delete(msg.id);
    if (msg.error) {
      const raw: Partial<BridgeErrorPayload> =
        typeof msg.error === 'object' && msg.error !== null ? msg.error : { message: String(msg.error) };
      waiter.reject(new BridgeError({ ...raw, name: raw.name ?? 'BridgeError', message: raw.message ?? '' }));
    } else {
      waiter.resolve(msg.result ?? null);
    }
  });

  transport.onClose(() => {
    if (closed) return;
    closed = true;
    for (const waiter of pending.values()) {
      waiter.reject(new BridgeError({ name: 'BridgeClosedError', message: 'The bridge connection closed' }));
    }
    pending.clear();
    for (const handler of closeHandlers) handler();
  });

  return {
    call<M extends MethodName>(method: M, ...rest: unknown[]): Promise<Result<M>> {
      const params = (rest[0] ?? {}) as Params<M>;
      if (closed) {
        return Promise.reject(new BridgeError({ name: 'BridgeClosedError', message: 'The bridge connection closed' }));
      }
      const id = nextId++;
      return new Promise<Result<M>>((resolve, reject) => {
        pending.set(id, { resolve: resolve as (v: unknown) => void, reject });
        try {
          transport.send(JSON.stringify({ id, key, method, params }));
        } catch (err) {
          pending.delete(id);
          reject(new BridgeError({ name: 'BridgeClosedError', message: String(err) }));
        }
      });
    },
    on<E extends EventName>(event: E, handler: (data: BridgeEvents[E]) => void): () => void {
      let set = handlers.get(event);
      if (!set) {
        set = new Set();
        handlers.set(event, set);
      }
      set.add(handler as (data: unknown) => void);
      return () => set!.delete(handler as (data: unknown) => void);
    },
    onClosed(handler: () => void) {
      closeHandlers.push(handler);
    },
  };
}
