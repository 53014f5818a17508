import type { Transport } from './client';

interface QtPipe {
  send(text: string): void;
  message: { connect(handler: (text: string) => void): void };
}

declare global {
  interface Window {
    qt?: { webChannelTransport?: unknown };
    __ORVALIS_KEY__?: string;
    QWebChannel?: new (transport: unknown, ready: (channel: { objects: { bridge?: QtPipe } }) => void) => unknown;
  }
}

export const RUN_KEY_STORAGE = 'orvalis-run-key';

/** Serve mode: take the key from `#key=…` once, keep it for reloads, and drop it from the address bar. */
export function takeServeKey(win: Window = window): string | null {
  const hash = win.location.hash;
  if (hash.startsWith('#')) {
    const fromHash = new URLSearchParams(hash.slice(1)).get('key');
    if (fromHash) {
      try {
        win.sessionStorage.setItem(RUN_KEY_STORAGE, fromHash);
      } catch {
        // Storage may be unavailable; the key still works for this page load.
      }
      win.history.replaceState(win.history.state, '', win.location.pathname + win.location.search);
      return fromHash;
    }
  }
  try {
    return win.sessionStorage.getItem(RUN_KEY_STORAGE);
  } catch {
    return null;
  }
}

function loadScript(src: string): Promise<void> {
  return new Promise((resolve, reject) => {
    const el = document.createElement('script');
    el.src = src;
    el.onload = () => resolve();
    el.onerror = () => reject(new Error(`cannot load ${src}`));
    document.head.appendChild(el);
  });
}

export async function openQtTransport(): Promise<Transport> {
  await loadScript('/qwebchannel.js');
  const QWebChannel = window.QWebChannel;
  if (!QWebChannel) throw new Error('QWebChannel is missing');
  const pipe = await new Promise<QtPipe>((resolve, reject) => {
    new QWebChannel(window.qt!.webChannelTransport, (channel) => {
      if (channel.objects.bridge) resolve(channel.objects.bridge);
      else reject(new Error('the bridge object is missing on the web channel'));
    });
  });
  return {
    send: (text) => pipe.send(text),
    onMessage: (handler) => pipe.message.connect(handler),
    // The web channel lives as long as the window; it has no close of its own.
    onClose: () => {},
  };
}

export function openWebSocketTransport(url: string): Promise<Transport> {
  return new Promise((resolve, reject) => {
    const socket = new WebSocket(url);
    const closeHandlers: Array<() => void> = [];
    let opened = false;
    socket.addEventListener('open', () => {
      opened = true;
      resolve({
        send: (text) => socket.send(text),
        onMessage: (handler) => socket.addEventListener('message', (e) => handler(String(e.data))),
        onClose: (handler) => closeHandlers.push(handler),
      });
    });
    socket.addEventListener('close', () => {
      if (!opened) reject(new Error('the bridge socket closed before opening'));
      for (const handler of closeHandlers) handler();
    });
  });
}
