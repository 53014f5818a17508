import { beforeEach, describe, expect, it } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { applyTheme, useThemeStore } from '../src/shell/stores/theme';
import { setBridge } from '../src/bridge';
import { createFakeBridge } from './support/fakeBridge';

const root = document.documentElement;

describe('theme application', () => {
  beforeEach(() => root.removeAttribute('data-theme'));

  it.each([
    ['light', 'light'],
    ['dark', 'dark'],
    ['system', null],
    ['sepia', 'sepia'], // unknown stored text is applied as given and matches no dark rule
    ['DARK', 'DARK'],
  ])('mode %s sets data-theme to %s', (mode, attr) => {
    root.setAttribute('data-theme', 'dark');
    applyTheme(mode);
    expect(root.getAttribute('data-theme')).toBe(attr);
  });

  it('setMode applies at once and stores the mode on the C++ side', async () => {
    setActivePinia(createPinia());
    const fake = createFakeBridge({ 'theme.setMode': () => null });
    setBridge(fake.bridge);
    const theme = useThemeStore();
    theme.hydrate('dark');
    expect(root.getAttribute('data-theme')).toBe('dark');
    await theme.setMode('system');
    expect(theme.mode).toBe('system');
    expect(root.hasAttribute('data-theme')).toBe(false);
    expect(fake.calls).toEqual([{ method: 'theme.setMode', params: { mode: 'system' } }]);
  });
});
