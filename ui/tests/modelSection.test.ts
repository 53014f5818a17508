import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import ModelSection from '../src/settings/ModelSection.vue';
import { BridgeError } from '../src/bridge/client';
import { setBridge } from '../src/bridge';
import { useModelStore } from '../src/model/modelStore';
import { createFakeBridge } from './support/fakeBridge';

const push = vi.fn();
vi.mock('vue-router', () => ({ useRouter: () => ({ push }) }));

const GOOD = 'sk-0123456789abcdefghij';

async function setup(stored: string | null, testOk = true) {
  const pinia = createPinia();
  setActivePinia(pinia);
  let resolveTest: (v: { ok: boolean }) => void = () => {};
  const fake = createFakeBridge({
    'model.getApiKey': () => ({ apiKey: stored }),
    'model.saveApiKey': (p) => {
      if (String(p.apiKey).length < 20) throw new BridgeError({ name: 'ApiKeyError', message: 'invalid', code: 'INVALID_FORMAT' });
      return null;
    },
    'model.deleteApiKey': () => null,
    'model.testApiKey': () => new Promise((r) => (resolveTest = r)),
  });
  setBridge(fake.bridge);
  const wrapper = mount(ModelSection, { global: { plugins: [pinia] } });
  await flushPromises();
  const status = () => wrapper.get('[data-testid=api-key-status]').text();
  return { wrapper, fake, status, finishTest: () => resolveTest({ ok: testOk }) };
}

describe('settings model section', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('prefills the stored key, masked, and toggles it into view', async () => {
    const { wrapper } = await setup(GOOD);
    const input = wrapper.get('[data-testid=api-key-input]');
    expect((input.element as HTMLInputElement).value).toBe(GOOD);
    expect(input.attributes('type')).toBe('password');
    expect(input.attributes('placeholder')).toBe('输入 DeepSeek API Key…');
    expect(wrapper.get('[data-testid=api-key-help]').text()).toBe('从 platform.deepseek.com 获取');
    await wrapper.get('[data-testid=api-key-toggle]').trigger('click');
    expect(input.attributes('type')).toBe('text');
    expect(wrapper.get('[data-testid=api-key-toggle]').text()).toBe('🙈');
  });

  it('a rejected key shows "Key 格式无效" for two seconds', async () => {
    const { wrapper, status, fake } = await setup(null);
    await wrapper.get('[data-testid=api-key-input]').setValue('x'.repeat(19));
    await wrapper.get('[data-testid=api-key-save]').trigger('click');
    await flushPromises();
    expect(status()).toBe('Key 格式无效');
    expect(useModelStore().hasApiKey).toBe(false);
    vi.advanceTimersByTime(1999);
    await flushPromises();
    expect(status()).toBe('Key 格式无效');
    vi.advanceTimersByTime(1);
    await flushPromises();
    expect(status()).toBe('');
    expect(fake.calls.filter((c) => c.method === 'model.saveApiKey')).toHaveLength(1);
  });

  it('Enter saves the trimmed key and shows "已保存"', async () => {
    const { wrapper, status, fake } = await setup(null);
    const input = wrapper.get('[data-testid=api-key-input]');
    await input.setValue(`  ${GOOD}  `);
    await input.trigger('keydown', { key: 'Enter' });
    await flushPromises();
    expect(fake.calls.at(-1)).toEqual({ method: 'model.saveApiKey', params: { apiKey: GOOD } });
    expect(status()).toBe('已保存');
    expect(useModelStore().hasApiKey).toBe(true);
    vi.advanceTimersByTime(2000);
    await flushPromises();
    expect(status()).toBe('');
  });

  it('an empty field saves nothing and cannot be tested or deleted', async () => {
    const { wrapper, fake } = await setup(null);
    await wrapper.get('[data-testid=api-key-input]').setValue('   ');
    await wrapper.get('[data-testid=api-key-save]').trigger('click');
    await flushPromises();
    expect(fake.calls.map((c) => c.method)).toEqual(['model.getApiKey']);
    expect(wrapper.get('[data-testid=api-key-test]').attributes('disabled')).toBeDefined();
    expect(wrapper.get('[data-testid=api-key-delete]').attributes('disabled')).toBeDefined();
  });

  it('a key shorter than 20 characters starts no test', async () => {
    const { wrapper, fake, status } = await setup('x'.repeat(19));
    await wrapper.get('[data-testid=api-key-test]').trigger('click');
    await flushPromises();
    expect(fake.calls.some((c) => c.method === 'model.testApiKey')).toBe(false);
    expect(status()).toBe('');
  });

  it.each([
    [true, '连接成功'],
    [false, '连接失败'],
  ])('a test (ok=%s) spins, reports "%s", and clears after three seconds', async (ok, text) => {
    const { wrapper, status, finishTest, fake } = await setup(GOOD, ok);
    const button = wrapper.get('[data-testid=api-key-test]');
    await button.trigger('click');
    await flushPromises();
    expect(button.text()).toContain('⟳');
    expect(button.text()).toContain('连接中…');
    expect(button.attributes('disabled')).toBeDefined();
    expect(fake.calls.at(-1)).toEqual({ method: 'model.testApiKey', params: { apiKey: GOOD } });
    finishTest();
    await flushPromises();
    expect(status()).toBe(text);
    expect(button.text()).toBe('测试连接');
    vi.advanceTimersByTime(3000);
    await flushPromises();
    expect(status()).toBe('');
  });

  it('delete empties the field and removes the stored key', async () => {
    const { wrapper, fake } = await setup(GOOD);
    useModelStore().hasApiKey = true;
    await wrapper.get('[data-testid=api-key-delete]').trigger('click');
    await flushPromises();
    expect((wrapper.get('[data-testid=api-key-input]').element as HTMLInputElement).value).toBe('');
    expect(fake.calls.at(-1)?.method).toBe('model.deleteApiKey');
    expect(useModelStore().hasApiKey).toBe(false);
  });

  it('shows the provider and opens the model configuration', async () => {
    const { wrapper } = await setup(null);
    expect(wrapper.get('[data-testid=current-provider]').text()).toBe('DeepSeek');
    await wrapper.get('[data-testid=reconfigure-model]').trigger('click');
    expect(push).toHaveBeenCalledWith('/model-config');
  });
});
