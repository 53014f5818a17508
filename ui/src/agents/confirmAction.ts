import { hostMode, useBridge } from '../bridge';

/**
 * The system's confirmation dialog: the host's native one in the desktop window, the browser's own
 * `confirm()` in serve mode, where the host has no window to own a dialog.
 */
export async function confirmAction(message: string): Promise<boolean> {
  if (hostMode.value !== 'desktop') return window.confirm(message);
  try {
    const reply = await useBridge().call('host.confirm', { message, title: 'Orvalis' });
    return reply.confirmed === true;
  } catch (err) {
    // A host without dialogs answers NOT_AVAILABLE; the browser's dialog stands in.
    if ((err as { code?: string }).code === 'NOT_AVAILABLE') return window.confirm(message);
    throw err;
  }
}
