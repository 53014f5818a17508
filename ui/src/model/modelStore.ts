import { defineStore } from 'pinia';
import { ref } from 'vue';
import { useBridge } from '../bridge';

/** Mirror of the stored API key's presence, plus the key operations of the settings view. */
export const useModelStore = defineStore('model', () => {
  const hasApiKey = ref(false);

  async function getApiKey(): Promise<string | null> {
    const reply = await useBridge().call('model.getApiKey', {});
    return reply.apiKey ?? null;
  }

  async function saveApiKey(apiKey: string): Promise<void> {
    await useBridge().call('model.saveApiKey', { apiKey });
    hasApiKey.value = true;
  }

  async function deleteApiKey(): Promise<void> {
    await useBridge().call('model.deleteApiKey', {});
    hasApiKey.value = false;
  }

  async function testApiKey(apiKey: string): Promise<boolean> {
    const reply = await useBridge().call('model.testApiKey', { apiKey });
    return reply.ok === true;
  }

  return { hasApiKey, getApiKey, saveApiKey, deleteApiKey, testApiKey };
});
