import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import LogsSection from '../src/settings/LogsSection.vue';
import { formatRowTime, levelStyle } from '../src/settings/logFormat';
import { BridgeError } from '../src/bridge/client';
import { hostMode, setBridge, type HealthCheckRecord, type LogRecord } from '../src/bridge';
import { setLanguage } from '../src/i18n';
import { createFakeBridge } from './support/fakeBridge';

function record(level: string, message: string, extra: Partial<LogRecord> = {}): LogRecord {
  return { timestamp: new Date(2026, 11, 3, 16, 5, 6).toISOString(), level, module: 'app', message, ...extra };
}

const HEALTHY: HealthCheckRecord = {
  checkedAt: '2026-12-13T08:00:00.000Z',
  abnormalExit: false,
  staleCheckpoints: [],
  hasStaleCheckpoints: false,
  tmpStatus: { needsCleanup: false, cutoffTimestamp: 0, lastCleanup: 0 },
  staleLogFiles: [],
  healthy: true,
};

interface Deferred<T> {
  promise: Promise<T>;
  resolve: (v: T) => void;
  reject: (e: unknown) => void;
}
function deferred<T>(): Deferred<T> {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

function setup(handlers: Record<string, (p: Record<string, unknown>) => unknown>) {
  const fake = createFakeBridge({ 'health.lastCheck': () => ({ record: null }), ...handlers });
  setBridge(fake.bridge);
  const wrapper = mount(LogsSection, { attachTo: document.body });
  return { wrapper, fake };
}

describe('log presentation', () => {
  it.each([
    ['DEBUG', 'DEBUG'],
    ['FATAL', 'FATAL'],
    ['TRACE', 'INFO'],
    ['warn', 'INFO'],
    [undefined, 'INFO'],
  ])('level %s is styled as %s', (level, style) => {
    expect(levelStyle(level)).toBe(style);
  });

  it('row times carry month, day, hour, minute and second in the interface language', () => {
    const ts = new Date(2026, 11, 3, 16, 5, 6).toISOString();
    expect(formatRowTime(ts, 'zh-CN')).toBe('12/03 16:05:06');
    expect(formatRowTime(ts, 'en')).toBe('12/03, 04:05:06 PM');
    // A stored timestamp that is no date is shown as it is.
    expect(formatRowTime('yesterday-ish', 'zh-CN')).toBe('yesterday-ish');
  });
});

describe('settings logs section', () => {
  beforeEach(() => {
    setLanguage('zh-CN');
    hostMode.value = 'serve';
    document.body.innerHTML = '';
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('shows loading, then one styled row per entry and the closing line', async () => {
    const reply = deferred<{ entries: LogRecord[] }>();
    const { wrapper } = setup({ 'logs.read': () => reply.promise });
    await flushPromises();
    expect(wrapper.get('[data-testid=logs-loading]').text()).toBe('加载中…');
    expect(wrapper.get('[data-testid=logs-export]').attributes('disabled')).toBeDefined();

    reply.resolve({
      entries: [
        record('ERROR', 'Request failed', { module: 'chat', errorCode: 'NETWORK_ERROR' }),
        record('WARN', 'Previous application exit was abnormal'),
        record('NOTICE', 'odd level', { module: 'x' }),
        record('INFO', '<b>not markup</b>'),
      ],
    });
    await flushPromises();
    const rows = wrapper.findAll('[data-testid=logs-row]');
    expect(rows).toHaveLength(4);
    expect(rows[0].get('[data-testid=logs-message]').text()).toBe('Request failed (NETWORK_ERROR)');
    expect(rows[0].get('.row__level').attributes('title')).toBe('Level: ERROR');
    expect(rows[0].get('.row__module').attributes('title')).toBe('Module: chat');
    expect(rows[0].get('time').text()).toBe('12/03 16:05:06');
    expect(rows.map((r) => r.classes().find((c) => c.startsWith('row--')))).toEqual(['row--error', 'row--warn', 'row--info', 'row--info']);
    expect(rows[1].get('[data-testid=logs-message]').text()).toBe('Previous application exit was abnormal');
    // Log text is shown as text, never as markup.
    expect(rows[3].find('b').exists()).toBe(false);
    expect(rows[3].get('[data-testid=logs-message]').text()).toBe('<b>not markup</b>');
    expect(wrapper.get('[data-testid=logs-end]').text()).toBe('暂无更多日志');
    expect(wrapper.get('[data-testid=logs-export]').attributes('disabled')).toBeUndefined();
  });

  it('a failed read shows "读取日志失败" with a retry that loads again', async () => {
    let attempts = 0;
    const { wrapper, fake } = setup({
      'logs.read': () => {
        attempts += 1;
        if (attempts === 1) throw new BridgeError({ name: 'HostError', code: 'IO', message: 'disk gone' });
        return { entries: [] };
      },
    });
    await flushPromises();
    expect(wrapper.get('[data-testid=logs-error]').text()).toContain('读取日志失败');
    expect(wrapper.findAll('[data-testid=logs-row]')).toHaveLength(0);
    await wrapper.get('[data-testid=logs-retry]').trigger('click');
    await flushPromises();
    expect(fake.calls.filter((c) => c.method === 'logs.read')).toHaveLength(2);
    expect(wrapper.get('[data-testid=logs-empty]').text()).toBe('暂无日志');
  });

  it('a level filter is highlighted, reloads with that level, and a slower earlier load cannot overwrite it', async () => {
    const pending: Array<Deferred<{ entries: LogRecord[] }>> = [];
    const { wrapper, fake } = setup({
      'logs.read': () => {
        const d = deferred<{ entries: LogRecord[] }>();
        pending.push(d);
        return d.promise;
      },
    });
    await flushPromises();
    expect(wrapper.findAll('.filters button').map((b) => b.text())).toEqual(['全部', 'DEBUG', 'INFO', 'WARN', 'ERROR', 'FATAL']);
    expect(wrapper.get('[data-testid=logs-filter-all]').attributes('aria-pressed')).toBe('true');

    await wrapper.get('[data-testid=logs-filter-ERROR]').trigger('click');
    await flushPromises();
    expect(fake.calls.filter((c) => c.method === 'logs.read').map((c) => c.params)).toEqual([{ level: null }, { level: 'ERROR' }]);
    expect(wrapper.get('[data-testid=logs-filter-ERROR]').attributes('aria-pressed')).toBe('true');
    expect(wrapper.get('[data-testid=logs-filter-all]').attributes('aria-pressed')).toBe('false');

    pending[1].resolve({ entries: [record('ERROR', 'only errors')] });
    await flushPromises();
    pending[0].resolve({ entries: [record('INFO', 'all levels'), record('ERROR', 'only errors')] });
    await flushPromises();
    expect(wrapper.findAll('[data-testid=logs-message]').map((m) => m.text())).toEqual(['only errors']);
    expect(wrapper.find('[data-testid=logs-loading]').exists()).toBe(false);
  });

  it('serve mode: the export is a browser download of the text the C++ side built, then "日志已导出" for three seconds', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const text = 'Orvalis Log Export\nExported at: 2026-12-13T08:00:00.000Z\n' + '='.repeat(72) + '\n\n[t] [WARN ] [app] x';
    const exportReply = deferred<{ text: string; fileName: string }>();
    const { wrapper } = setup({
      'logs.read': () => ({ entries: [record('INFO', 'hello')] }),
      'logs.exportText': () => exportReply.promise,
    });
    await flushPromises();

    const blobs: Blob[] = [];
    const createObjectURL = vi.fn((b: Blob) => (blobs.push(b), 'blob:orvalis/1'));
    const revokeObjectURL = vi.fn();
    Object.assign(URL, { createObjectURL, revokeObjectURL });
    const clicked: Array<{ href: string; download: string }> = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push({ href: this.href, download: this.download });
    });

    const button = wrapper.get('[data-testid=logs-export]');
    await button.trigger('click');
    await flushPromises();
    expect(button.text()).toContain('⟳');
    expect(button.text()).toContain('正在导出…');
    expect(button.attributes('disabled')).toBeDefined();

    exportReply.resolve({ text, fileName: 'orvalis-logs-2026-12-13.txt' });
    await flushPromises();
    expect(clicked).toEqual([{ href: 'blob:orvalis/1', download: 'orvalis-logs-2026-12-13.txt' }]);
    expect(blobs[0].type).toBe('text/plain;charset=utf-8');
    const written = await new Promise<string>((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve(String(reader.result));
      reader.readAsText(blobs[0]);
    });
    expect(written).toBe(text);
    expect(button.text()).toBe('日志已导出');
    vi.advanceTimersByTime(2999);
    await flushPromises();
    expect(button.text()).toBe('日志已导出');
    vi.advanceTimersByTime(1);
    await flushPromises();
    expect(button.text()).toBe('导出日志包');
    expect(revokeObjectURL).toHaveBeenCalledWith('blob:orvalis/1');
  });

  it.each([
    [true, '日志已导出'],
    // A cancelled save dialog wrote nothing, so nothing is claimed.
    [false, '导出日志包'],
  ])('desktop: the export goes through the save dialog (saved=%s)', async (saved, label) => {
    hostMode.value = 'desktop';
    const { wrapper, fake } = setup({
      'logs.read': () => ({ entries: [record('INFO', 'hello')] }),
      'logs.exportText': () => ({ text: 'TEXT', fileName: 'orvalis-logs-2026-12-13.txt' }),
      'host.saveTextFile': () => ({ saved }),
    });
    await flushPromises();
    await wrapper.get('[data-testid=logs-export]').trigger('click');
    await flushPromises();
    expect(fake.calls.at(-1)).toEqual({ method: 'host.saveTextFile', params: { suggestedName: 'orvalis-logs-2026-12-13.txt', text: 'TEXT' } });
    expect(wrapper.get('[data-testid=logs-export]').text()).toBe(label);
  });

  it('a failed export goes to the console only', async () => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    const failure = new BridgeError({ name: 'HostError', code: 'IO', message: 'no space' });
    const { wrapper } = setup({
      'logs.read': () => ({ entries: [record('INFO', 'hello')] }),
      'logs.exportText': () => {
        throw failure;
      },
    });
    await flushPromises();
    await wrapper.get('[data-testid=logs-export]').trigger('click');
    await flushPromises();
    expect(consoleError).toHaveBeenCalledWith('Log export failed:', failure);
    expect(wrapper.get('[data-testid=logs-export]').text()).toBe('导出日志包');
    expect(wrapper.find('[role=alert]').exists()).toBe(false);
  });

  it.each([
    [HEALTHY, ['✅ 状态', '正常']],
    [
      {
        ...HEALTHY,
        abnormalExit: true,
        hasStaleCheckpoints: true,
        staleCheckpoints: [{ id: 'cp1' }, { id: 'cp2' }],
        healthy: false,
      },
      ['⚠️ 状态', '存在问题', '🚨 异常退出', '上次应用未正常关闭', '📦 未完成的安装', '发现 2 个未完成的安装检查点'],
    ],
  ])('shows the stored health check', async (health, present) => {
    const { wrapper } = setup({
      'health.lastCheck': () => ({ record: health }),
      'logs.read': () => ({ entries: [] }),
    });
    await flushPromises();
    const card = wrapper.get('[data-testid=health-card]');
    expect(card.text()).toContain('应用日志');
    expect(card.text()).toContain('🕐 时间');
    expect(card.get('[data-testid=health-time]').text()).toBe(new Date(health.checkedAt).toLocaleString());
    for (const text of present) expect(card.text()).toContain(text);
    expect(card.find('[data-testid=health-abnormal-exit]').exists()).toBe(health.abnormalExit);
    expect(card.find('[data-testid=health-checkpoints]').exists()).toBe(health.hasStaleCheckpoints);
  });

  it('no stored health check, or one without a check time, shows no card', async () => {
    for (const stored of [null, { ...HEALTHY, checkedAt: '' }]) {
      const { wrapper } = setup({ 'health.lastCheck': () => ({ record: stored }), 'logs.read': () => ({ entries: [] }) });
      await flushPromises();
      expect(wrapper.find('[data-testid=health-card]').exists()).toBe(false);
      wrapper.unmount();
    }
  });
});
