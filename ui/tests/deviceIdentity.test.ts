import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import DeviceIdentity from '../src/settings/DeviceIdentity.vue';
import { BridgeError } from '../src/bridge/client';
import { setBridge, type DeviceIdentity as Identity } from '../src/bridge';
import { setLanguage } from '../src/i18n';
import { createFakeBridge } from './support/fakeBridge';

const CREATED = Date.UTC(2026, 11, 1, 9, 30, 0);

function setup(opts: { failRename?: boolean } = {}) {
  let identity: Identity = { deviceId: '3f2b8c1e-4d5a-4b6c-9d7e-0a1b2c3d4e5f', createdAt: CREATED, lastSeen: CREATED, deviceName: 'Linux PC' };
  const fake = createFakeBridge({
    'device.getIdentity': () => ({ identity }),
    'device.rename': (p) => {
      if (opts.failRename) throw new BridgeError({ name: 'LocalStoreError', message: '保存失败' });
      identity = { ...identity, deviceName: String(p.name), lastSeen: identity.lastSeen + 1 };
      return { identity };
    },
  });
  setBridge(fake.bridge);
  const wrapper = mount(DeviceIdentity, { attachTo: document.body });
  return { wrapper, fake };
}

describe('device identity rows', () => {
  beforeEach(() => {
    setLanguage('zh-CN');
    document.body.innerHTML = '';
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('shows the id, the name and the registration time', async () => {
    const { wrapper } = setup();
    await flushPromises();
    expect(wrapper.findAll('dt').map((d) => d.text())).toEqual(['设备 ID', '设备名称', '注册时间']);
    expect(wrapper.get('[data-testid=device-id]').text()).toBe('3f2b8c1e-4d5a-4b6c-9d7e-0a1b2c3d4e5f');
    expect(wrapper.get('[data-testid=device-id]').attributes('title')).toBe('点击复制');
    expect(wrapper.get('[data-testid=device-name]').text()).toBe('Linux PC');
    expect(wrapper.get('[data-testid=device-name-edit]').attributes('title')).toBe('编辑');
    expect(wrapper.get('[data-testid=device-registered]').text()).toBe(new Date(CREATED).toLocaleString());
  });

  it('a click copies the id; a refused clipboard is ignored', async () => {
    const writeText = vi.fn().mockResolvedValueOnce(undefined).mockRejectedValueOnce(new Error('denied'));
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const { wrapper } = setup();
    await flushPromises();
    await wrapper.get('[data-testid=device-id]').trigger('click');
    await wrapper.get('[data-testid=device-id]').trigger('click');
    await flushPromises();
    expect(writeText).toHaveBeenCalledTimes(2);
    expect(writeText).toHaveBeenCalledWith('3f2b8c1e-4d5a-4b6c-9d7e-0a1b2c3d4e5f');
    expect(wrapper.find('[role=alert]').exists()).toBe(false);
  });

  it('Enter renames with the trimmed name and shows "设备名称已保存" for two seconds', async () => {
    const { wrapper, fake } = setup();
    await flushPromises();
    await wrapper.get('[data-testid=device-name-edit]').trigger('click');
    const input = wrapper.get('[data-testid=device-name-input]');
    expect((input.element as HTMLInputElement).value).toBe('Linux PC');
    expect(input.attributes('placeholder')).toBe('输入设备名称…');
    expect(document.activeElement).toBe(input.element);
    await input.setValue('  工作站  ');
    await wrapper.get('[data-testid=device-name-form]').trigger('submit');
    await flushPromises();
    expect(fake.calls.at(-1)).toEqual({ method: 'device.rename', params: { name: '工作站' } });
    expect(wrapper.find('[data-testid=device-name-form]').exists()).toBe(false);
    expect(wrapper.get('[data-testid=device-name]').text()).toBe('工作站');
    expect(wrapper.get('[data-testid=device-name-saved]').text()).toBe('设备名称已保存');
    vi.advanceTimersByTime(1999);
    await flushPromises();
    expect(wrapper.find('[data-testid=device-name-saved]').exists()).toBe(true);
    vi.advanceTimersByTime(1);
    await flushPromises();
    expect(wrapper.find('[data-testid=device-name-saved]').exists()).toBe(false);
  });

  it('a blank name does nothing; "取消" and Escape close editing unchanged', async () => {
    const { wrapper, fake } = setup();
    await flushPromises();
    await wrapper.get('[data-testid=device-name-edit]').trigger('click');
    await wrapper.get('[data-testid=device-name-input]').setValue('   ');
    await wrapper.get('[data-testid=device-name-save]').trigger('click');
    await wrapper.get('[data-testid=device-name-form]').trigger('submit');
    await flushPromises();
    expect(fake.calls.map((c) => c.method)).toEqual(['device.getIdentity']);
    expect(wrapper.find('[data-testid=device-name-form]').exists()).toBe(true);

    await wrapper.get('[data-testid=device-name-cancel]').trigger('click');
    expect(wrapper.get('[data-testid=device-name]').text()).toBe('Linux PC');

    await wrapper.get('[data-testid=device-name-edit]').trigger('click');
    await wrapper.get('[data-testid=device-name-input]').setValue('Other');
    await wrapper.get('[data-testid=device-name-input]').trigger('keydown', { key: 'Escape' });
    expect(wrapper.find('[data-testid=device-name-form]').exists()).toBe(false);
    expect(wrapper.get('[data-testid=device-name]').text()).toBe('Linux PC');
    expect(fake.calls.map((c) => c.method)).toEqual(['device.getIdentity']);
  });

  it('a failed rename keeps the field open with the reason and claims nothing', async () => {
    const { wrapper } = setup({ failRename: true });
    await flushPromises();
    await wrapper.get('[data-testid=device-name-edit]').trigger('click');
    await wrapper.get('[data-testid=device-name-input]').setValue('工作站');
    await wrapper.get('[data-testid=device-name-form]').trigger('submit');
    await flushPromises();
    expect(wrapper.find('[data-testid=device-name-form]').exists()).toBe(true);
    expect(wrapper.get('[data-testid=device-name-error]').text()).toBe('保存失败');
    expect(wrapper.find('[data-testid=device-name-saved]').exists()).toBe(false);
  });

  it('follows a rename made elsewhere', async () => {
    const { wrapper, fake } = setup();
    await flushPromises();
    fake.emit('device.changed', { identity: { deviceId: 'x', createdAt: CREATED, lastSeen: CREATED, deviceName: 'Mac' } });
    await flushPromises();
    expect(wrapper.get('[data-testid=device-name]').text()).toBe('Mac');
  });
});
