import { defineStore } from 'pinia';
import { ref } from 'vue';
import { useBridge, type ConnectMode } from '../bridge';

export const useGatewayStore = defineStore('gateway', () => {
  const mode = ref<ConnectMode>('local');

  /** Switches the routing mode and the stored mode together on the C++ side. */
  async function setMode(next: ConnectMode) {
    const reply = await useBridge().call('gateway.setMode', { mode: next });
    mode.value = reply?.mode ?? next;
  }

  return { mode, setMode };
});
