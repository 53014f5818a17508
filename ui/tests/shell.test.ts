import { beforeEach, describe, expect, it } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { createMemoryHistory } from 'vue-router';
import App from '../src/shell/App.vue';
import { createAppRouter } from '../src/shell/router';
import { useAppStore } from '../src/shell/stores/app';
import { useModelStore } from '../src/model/modelStore';
import { useAgentsStore } from '../src/agents/agentsStore';
import { useGatewayStore } from '../src/model/gatewayStore';
import { setBridge } from '../src/bridge';
import { setLanguage } from '../src/i18n';
import { createFakeBridge } from './support/fakeBridge';

async function boot(path: string, completed: boolean) {
  const pinia = createPinia();
  setActivePinia(pinia);
  const fake = createFakeBridge({
    'chat.open': () => ({ messages: [], isStreaming: false }),
    'onboarding.skipAll': () => null,
    'gateway.setMode': (p) => ({ mode: p.mode }),
  });
  setBridge(fake.bridge);
  useAppStore().onboardingCompleted = completed;
  const router = createAppRouter(createMemoryHistory());
  await router.push(path);
  await router.isReady();
  const wrapper = mount(App, { global: { plugins: [pinia, router] }, attachTo: document.body });
  await flushPromises();
  return { wrapper, router, fake };
}

describe('shell routes and layout', () => {
  beforeEach(() => {
    document.body.innerHTML = '';
    setLanguage('zh-CN');
  });

  it.each([
    ['/settings', false, '/onboarding'],
    ['/', false, '/onboarding'],
    ['/', true, '/office'],
    ['/settings', true, '/settings'],
    ['/agents/create', true, '/agents/create'],
  ])('opening %s (completed=%s) lands on %s', async (path, completed, landed) => {
    const { router, wrapper } = await boot(path, completed);
    expect(router.currentRoute.value.path).toBe(landed);
    wrapper.unmount();
  });

  it.each(['/onboarding', '/chat/legacy'])('%s is full screen: no side bar or status bar, installation slot kept', async (path) => {
    const { wrapper } = await boot(path, true);
    expect(wrapper.find('[data-testid=sidebar]').exists()).toBe(false);
    expect(wrapper.find('[data-testid=status-bar]').exists()).toBe(false);
    expect(wrapper.find('[data-testid=installation-slot]').exists()).toBe(true);
    wrapper.unmount();
  });

  it('an unknown path leaves the main area empty inside the normal layout', async () => {
    const { wrapper } = await boot('/no/such/page', true);
    expect(wrapper.find('[data-testid=sidebar]').exists()).toBe(true);
    const main = wrapper.get('[data-testid=main-area]').element;
    expect(main.querySelectorAll('*:not(transition-stub)')).toHaveLength(0);
    expect(main.textContent?.trim()).toBe('');
    wrapper.unmount();
  });

  it('the side bar marks both knowledge and settings on /model-config and expands with foot controls', async () => {
    const { wrapper } = await boot('/model-config', true);
    const active = wrapper.findAll('[data-active=true]').map((w) => w.attributes('data-testid'));
    expect(active).toEqual(['nav-knowledge', 'nav-settings']);
    expect(wrapper.get('[data-testid=nav-home]').attributes('title')).toBe('首页');
    expect(wrapper.find('[data-testid=language-button]').exists()).toBe(false);

    await wrapper.get('[data-testid=sidebar]').trigger('mouseenter');
    expect(wrapper.get('[data-testid=nav-home]').attributes('title')).toBeUndefined();
    expect(wrapper.get('[data-testid=nav-home]').text()).toContain('首页');
    const language = wrapper.get('[data-testid=language-button]');
    expect(language.text()).toContain('EN');
    expect(language.attributes('title')).toBe('语言');
    await language.trigger('click');
    expect(wrapper.get('[data-testid=nav-home]').text()).toContain('Home');
    expect(wrapper.get('[data-testid=language-button]').text()).toContain('中文');
    expect(wrapper.get('[data-testid=status-agent]').text()).toBe('Agent Idle');
    wrapper.unmount();
  });

  it('the mode button switches the connection mode and shows it', async () => {
    const { wrapper, fake } = await boot('/office', true);
    await wrapper.get('[data-testid=sidebar]').trigger('mouseenter');
    const button = () => wrapper.get('[data-testid=mode-button]');
    expect(button().text()).toContain('Local');
    expect(button().attributes('title')).toBe('本地');
    await button().trigger('click');
    await flushPromises();
    expect(fake.calls.at(-1)).toEqual({ method: 'gateway.setMode', params: { mode: 'gateway' } });
    expect(useGatewayStore().mode).toBe('gateway');
    expect(button().text()).toContain('GW');
    expect(button().attributes('title')).toBe('网关');
    wrapper.unmount();
  });

  it('the status bar follows the key presence and the agent list', async () => {
    const { wrapper } = await boot('/office', true);
    const text = (id: string) => wrapper.get(`[data-testid=${id}]`).text();
    expect([text('status-agent'), text('status-model'), text('status-api')]).toEqual(['Agent 空闲', '未连接', 'API 异常']);
    useModelStore().hasApiKey = true;
    useAgentsStore().setAgents([{ id: 'cc', status: 'idle' }, { id: 'codex', status: 'busy' }]);
    await flushPromises();
    expect([text('status-agent'), text('status-model'), text('status-api')]).toEqual(['Agent 忙碌', '已连接', 'API 正常']);
    wrapper.unmount();
  });

  it('skipping onboarding marks it completed and lands on the office', async () => {
    const { wrapper, router, fake } = await boot('/onboarding', false);
    expect(wrapper.get('[data-testid=onboarding-progress]').text()).toBe('总体进度 0%');
    await wrapper.get('[data-testid=onboarding-skip]').trigger('click');
    await flushPromises();
    expect(fake.calls.map((c) => c.method)).toContain('onboarding.skipAll');
    expect(router.currentRoute.value.path).toBe('/office');
    expect(useAppStore().onboardingCompleted).toBe(true);
    wrapper.unmount();
  });
});
