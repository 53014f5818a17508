import { defineStore } from 'pinia';
import { ref } from 'vue';
import { useBridge } from '../../bridge';

export type ThemeChoice = 'light' | 'dark' | 'system';

/**
 * "system" leaves the choice to the style sheet's prefers-color-scheme rule; any other text is
 * set as given, so an unknown stored value matches no dark rule and the light tokens apply.
 */
export function applyTheme(mode: string, root: HTMLElement = document.documentElement): void {
  if (mode === 'system') root.removeAttribute('data-theme');
  else root.setAttribute('data-theme', mode);
}

export const useThemeStore = defineStore('theme', () => {
  const mode = ref<string>('system');

  /** Mirror a mode decided elsewhere (the snapshot, or another window's change). */
  function hydrate(value: string) {
    mode.value = value;
    applyTheme(value);
  }

  async function setMode(value: ThemeChoice) {
    hydrate(value);
    await useBridge().call('theme.setMode', { mode: value });
  }

  return { mode, hydrate, setMode };
});
