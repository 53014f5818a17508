import { beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import SafetyGuideView from '../src/safety/SafetyGuideView.vue';
import SecuritySection from '../src/settings/SecuritySection.vue';
import { useSafetyStore } from '../src/safety/safetyStore';
import { BridgeError } from '../src/bridge/client';
import { setBridge, type SafetyConfig } from '../src/bridge';
import { setLanguage } from '../src/i18n';
import { createFakeBridge } from './support/fakeBridge';

const push = vi.fn();
vi.mock('vue-router', () => ({ useRouter: () => ({ push }) }));

const RULES: Record<string, [string, string]> = {
  basic: ['all', 'all'],
  standard: ['project', 'api'],
  strict: ['app', 'local'],
};

/** A bridge that keeps one policy record the way the C++ store does. */
function policyBridge(stored: Partial<SafetyConfig> = {}, opts: { failSetConfig?: boolean } = {}) {
  let config: SafetyConfig = { level: 'standard', fileAccess: 'project', networkAccess: 'api', configured: false, ...stored };
  const fake = createFakeBridge({
    'safety.snapshot': () => ({ config }),
    'safety.setConfig': (p) => {
      if (opts.failSetConfig) throw new BridgeError({ name: 'LocalStoreError', message: '写入失败' });
      const level = String(p.level);
      const [fileAccess, networkAccess] = level === 'custom' ? [String(p.fileAccess), String(p.networkAccess)] : RULES[level];
      config = { level, fileAccess, networkAccess, configured: true };
      return { config };
    },
    'safety.resetSafetyConfig': () => {
      config = { level: 'standard', fileAccess: 'project', networkAccess: 'api', configured: false };
      return { config };
    },
  });
  setBridge(fake.bridge);
  return { ...fake, stored: () => config };
}

function mountWithPinia<T>(component: T) {
  const pinia = createPinia();
  setActivePinia(pinia);
  return mount(component as never, { global: { plugins: [pinia] } });
}

describe('safety guide', () => {
  beforeEach(() => {
    push.mockReset();
    setLanguage('zh-CN');
  });

  it('welcomes first, then offers the four cards in order with "standard" chosen whatever is stored', async () => {
    const fake = policyBridge({ level: 'strict', fileAccess: 'app', networkAccess: 'local', configured: true });
    const wrapper = mountWithPinia(SafetyGuideView);
    expect(wrapper.get('[data-testid=safety-welcome]').text()).toContain('欢迎使用 Orvalis');
    expect(wrapper.get('[data-testid=safety-welcome] [data-icon]').attributes('data-icon')).toBe('shield');
    expect(wrapper.text()).toContain('在开始之前，需要先设置安全策略，以保护您的数据和隐私。');
    expect(wrapper.find('[data-testid=safety-select]').exists()).toBe(false);

    await wrapper.get('[data-testid=safety-next]').trigger('click');
    await flushPromises();
    expect(wrapper.get('[data-testid=safety-select] h1').text()).toBe('选择安全级别');
    const cards = wrapper.findAll('[role=radio]');
    expect(cards.map((c) => [c.get('[data-icon]').attributes('data-icon'), c.text()])).toEqual([
      ['green_circle', '基础保护允许访问文件和网络，适合个人使用'],
      ['yellow_circle', '标准防护限制敏感文件访问，推荐大多数用户'],
      ['red_circle', '严格隔离隔离运行，仅允许必要的网络通信'],
      ['gear', '自定义自行配置安全选项'],
    ]);
    expect(cards.map((c) => c.attributes('aria-checked'))).toEqual(['false', 'true', 'false', 'false']);
    expect(wrapper.find('[data-testid=safety-custom-panel]').exists()).toBe(false);
    // Opening the guide reads and writes nothing.
    expect(fake.calls).toEqual([]);

    await wrapper.get('[data-testid=safety-back]').trigger('click');
    await flushPromises();
    expect(wrapper.find('[data-testid=safety-welcome]').exists()).toBe(true);
  });

  it.each(['basic', 'standard', 'strict'])('confirming "%s" stores that level and goes to the automatic tasks', async (level) => {
    const fake = policyBridge();
    const wrapper = mountWithPinia(SafetyGuideView);
    await wrapper.get('[data-testid=safety-next]').trigger('click');
    await flushPromises();
    await wrapper.get(`[data-testid=safety-level-${level}]`).trigger('click');
    await wrapper.get('[data-testid=safety-confirm]').trigger('click');
    await flushPromises();
    expect(fake.calls).toEqual([{ method: 'safety.setConfig', params: { level } }]);
    expect(fake.stored()).toEqual({ level, fileAccess: RULES[level][0], networkAccess: RULES[level][1], configured: true });
    expect(useSafetyStore().config).toEqual(fake.stored());
    expect(push).toHaveBeenCalledWith('/auto-tasks');
  });

  it('the custom panel opens with "project" and "api", closes for another card, and confirms the chosen rules', async () => {
    const fake = policyBridge();
    const wrapper = mountWithPinia(SafetyGuideView);
    await wrapper.get('[data-testid=safety-next]').trigger('click');
    await flushPromises();
    await wrapper.get('[data-testid=safety-level-custom]').trigger('click');
    const panel = wrapper.get('[data-testid=safety-custom-panel]');
    expect(panel.text()).toContain('文件访问权限');
    expect(panel.text()).toContain('网络权限');
    expect(panel.findAll('label').map((l) => l.text())).toEqual(['全部文件', '项目目录', '仅应用目录', '全部网络', '仅 API', '仅本地']);
    expect((wrapper.get('[data-testid=safety-file-project]').element as HTMLInputElement).checked).toBe(true);
    expect((wrapper.get('[data-testid=safety-network-api]').element as HTMLInputElement).checked).toBe(true);

    await wrapper.get('[data-testid=safety-level-basic]').trigger('click');
    await flushPromises();
    expect(wrapper.find('[data-testid=safety-custom-panel]').exists()).toBe(false);

    await wrapper.get('[data-testid=safety-level-custom]').trigger('click');
    await wrapper.get('[data-testid=safety-file-all]').setValue(true);
    await wrapper.get('[data-testid=safety-network-local]').setValue(true);
    await wrapper.get('[data-testid=safety-confirm]').trigger('click');
    await flushPromises();
    expect(fake.calls).toEqual([{ method: 'safety.setConfig', params: { level: 'custom', fileAccess: 'all', networkAccess: 'local' } }]);
    expect(fake.stored()).toEqual({ level: 'custom', fileAccess: 'all', networkAccess: 'local', configured: true });
    expect(push).toHaveBeenCalledWith('/auto-tasks');
  });

  it('a failed confirmation stays on the guide, shows why, and can be tried again', async () => {
    policyBridge({}, { failSetConfig: true });
    const wrapper = mountWithPinia(SafetyGuideView);
    await wrapper.get('[data-testid=safety-next]').trigger('click');
    await flushPromises();
    await wrapper.get('[data-testid=safety-confirm]').trigger('click');
    await flushPromises();
    expect(push).not.toHaveBeenCalled();
    expect(wrapper.get('[data-testid=safety-error]').text()).toBe('写入失败');
    expect(wrapper.get('[data-testid=safety-confirm]').attributes('disabled')).toBeUndefined();
  });

  it('follows the language', async () => {
    policyBridge();
    const wrapper = mountWithPinia(SafetyGuideView);
    setLanguage('en');
    await flushPromises();
    expect(wrapper.text()).toContain('Welcome to Orvalis');
    await wrapper.get('[data-testid=safety-next]').trigger('click');
    await flushPromises();
    expect(wrapper.get('[data-testid=safety-level-strict]').text()).toContain('Isolated execution, only essential network allowed');
    expect(wrapper.get('[data-testid=safety-confirm]').text()).toBe('Confirm');
  });
});

describe('settings security section', () => {
  beforeEach(() => {
    push.mockReset();
    setLanguage('zh-CN');
  });

  it.each([
    ['strict', '严格隔离', '隔离运行，仅允许必要的网络通信'],
    ['custom', '自定义', '自行配置安全选项'],
    // An unknown stored level shows as its raw text, and so does its missing description key.
    ['paranoid', 'paranoid', 'safety.descriptions.paranoid'],
  ])('shows the stored level "%s" with its name and description', async (level, name, description) => {
    policyBridge({ level, configured: true });
    const wrapper = mountWithPinia(SecuritySection);
    await flushPromises();
    expect(wrapper.text()).toContain('当前安全级别');
    expect(wrapper.get('[data-testid=security-level]').text()).toBe(name);
    expect(wrapper.get('[data-testid=security-description]').text()).toBe(description);
  });

  it('"重新配置" resets the stored policy before it opens the guide', async () => {
    const fake = policyBridge({ level: 'basic', fileAccess: 'all', networkAccess: 'all', configured: true });
    let storedWhenOpened: SafetyConfig | null = null;
    push.mockImplementation(() => {
      storedWhenOpened = fake.stored();
    });
    const wrapper = mountWithPinia(SecuritySection);
    await flushPromises();
    expect(wrapper.get('[data-testid=security-level]').text()).toBe('基础保护');
    await wrapper.get('[data-testid=security-reconfigure]').trigger('click');
    await flushPromises();
    expect(fake.calls.map((c) => c.method)).toEqual(['safety.snapshot', 'safety.resetSafetyConfig']);
    expect(push).toHaveBeenCalledWith('/safety-guide');
    // By the time the guide opens the record is already back to its defaults.
    expect(storedWhenOpened).toEqual({ level: 'standard', fileAccess: 'project', networkAccess: 'api', configured: false });
    expect(wrapper.get('[data-testid=security-level]').text()).toBe('标准防护');
  });

  it('follows changes made elsewhere through the change event', async () => {
    const fake = policyBridge();
    const wrapper = mountWithPinia(SecuritySection);
    await flushPromises();
    useSafetyStore().bindEvents(fake.bridge);
    fake.emit('safety.changed', { config: { level: 'strict', fileAccess: 'app', networkAccess: 'local', configured: true } });
    await flushPromises();
    expect(wrapper.get('[data-testid=security-level]').text()).toBe('严格隔离');
  });
});
