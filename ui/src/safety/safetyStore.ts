import { defineStore } from 'pinia';
import { ref } from 'vue';
import { useBridge, type Bridge, type FileAccessRule, type NetworkAccessRule, type SafetyConfig, type SafetyLevel } from '../bridge';

export const DEFAULT_SAFETY_CONFIG: SafetyConfig = {
  level: 'standard',
  fileAccess: 'project',
  networkAccess: 'api',
  configured: false,
};

/**
 * Mirror of the policy record the C++ side keeps. Every operation runs there (it stores the record
 * and invalidates the guards); each reply and the change event carry the whole record.
 */
export const useSafetyStore = defineStore('safety', () => {
  const config = ref<SafetyConfig>({ ...DEFAULT_SAFETY_CONFIG });

  function hydrate(next: Partial<SafetyConfig> | null | undefined) {
    config.value = { ...DEFAULT_SAFETY_CONFIG, ...(next ?? {}) };
  }

  function bindEvents(bridge: Bridge) {
    bridge.on('safety.changed', (d) => hydrate(d.config));
  }

  async function load(): Promise<SafetyConfig> {
    hydrate((await useBridge().call('safety.snapshot', {})).config);
    return config.value;
  }

  async function setLevel(level: SafetyLevel): Promise<void> {
    hydrate((await useBridge().call('safety.setLevel', { level })).config);
  }

  async function setCustomOptions(fileAccess: FileAccessRule, networkAccess: NetworkAccessRule): Promise<void> {
    hydrate((await useBridge().call('safety.setCustomOptions', { fileAccess, networkAccess })).config);
  }

  async function confirmCustom(): Promise<void> {
    hydrate((await useBridge().call('safety.confirmCustom', {})).config);
  }

  /**
   * The guide's confirmation as one change on the C++ side, so a failure cannot leave the custom
   * rules stored without the level that goes with them.
   */
  async function applyChoice(level: SafetyLevel, fileAccess: FileAccessRule, networkAccess: NetworkAccessRule): Promise<void> {
    const params = level === 'custom' ? { level, fileAccess, networkAccess } : { level };
    hydrate((await useBridge().call('safety.setConfig', params)).config);
  }

  async function resetSafetyConfig(): Promise<void> {
    hydrate((await useBridge().call('safety.resetSafetyConfig', {})).config);
  }

  return { config, hydrate, bindEvents, load, setLevel, setCustomOptions, confirmCustom, applyChoice, resetSafetyConfig };
});
