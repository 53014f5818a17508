import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import OfficeView from '../src/agents/OfficeView.vue';
import CreateAgentView from '../src/agents/CreateAgentView.vue';
import TaskPanelView from '../src/agents/TaskPanelView.vue';
import { hostMode, setBridge, type CustomAgentRecord, type TasksSnapshot } from '../src/bridge';
import { setLanguage } from '../src/i18n';
import { createFakeBridge } from './support/fakeBridge';

const push = vi.fn();
vi.mock('vue-router', () => ({ useRouter: () => ({ push }), useRoute: () => ({ query: {} }) }));

const agent = (id: string, name: string): CustomAgentRecord => ({
  id, name, description: '', icon: '🦊', permissions: { fileAccess: 'inherit', networkAccess: 'inherit' }, createdAt: 1,
});

function setup(methods: Record<string, (p: Record<string, unknown>) => unknown>, mode: 'desktop' | 'serve' = 'serve') {
  const pinia = createPinia();
  setActivePinia(pinia);
  hostMode.value = mode;
  const fake = createFakeBridge({ 'app.hello': () => ({ version: '0.1.0', mode }), ...methods });
  setBridge(fake.bridge);
  return { pinia, fake };
}

describe('office', () => {
  beforeEach(() => push.mockReset());
  afterEach(() => {
    setLanguage('zh-CN');
    vi.restoreAllMocks();
  });

  it('opens desks by their chat target, the boss desk in settings, and ignores the inactive power expert', async () => {
    const { pinia } = setup({ 'customAgents.list': () => ({ agents: [agent('custom_1_aaaaaaa', '小助手')] }) });
    const w = mount(OfficeView, { global: { plugins: [pinia] } });
    await flushPromises();
    await w.get('[data-testid=desk-hei]').trigger('click');
    await w.get('[data-testid=desk-ling]').trigger('click');
    await w.get('[data-testid=desk-boss]').trigger('click');
    await w.get('[data-testid=desk-lightning]').trigger('click');
    await w.get('[data-testid=desk-custom_1_aaaaaaa]').trigger('click');
    expect(push.mock.calls.map((c) => c[0])).toEqual([
      { path: '/chat', query: { agent: 'researcher' } },
      { path: '/chat', query: { agent: 'dispatcher' } },
      '/settings',
      { path: '/chat', query: { agent: 'custom_1_aaaaaaa' } },
    ]);
    expect(w.get('[data-testid=desk-lightning]').classes()).toContain('desk--inactive');
    expect(w.get('[data-testid=desk-custom_1_aaaaaaa]').text()).toContain('自定义智能体');
  });

  it('names the team in the current language', async () => {
    const { pinia } = setup({ 'customAgents.list': () => ({ agents: [] }) });
    const w = mount(OfficeView, { global: { plugins: [pinia] } });
    await flushPromises();
    expect(w.get('[data-testid=desk-boss]').text()).toContain('阿塔');
    setLanguage('en');
    await flushPromises();
    expect(w.get('[data-testid=desk-boss] [data-testid=desk-name]').text()).toBe('Tavo');
    expect(w.get('[data-testid=desk-boss] [data-testid=desk-role]').text()).toBe('Boss / You');
    expect(w.get('[data-testid=desk-cc]').attributes('title')).toBe('CC — Architecture + Security');
  });

  it('deletes a user-created agent only after the confirmation, without opening its desk', async () => {
    const deleted: unknown[] = [];
    const { pinia } = setup({
      'customAgents.list': () => ({ agents: [agent('custom_1_aaaaaaa', '小助手')] }),
      'customAgents.delete': (p) => (deleted.push(p.id), { deleted: true }),
    });
    const confirm = vi.spyOn(window, 'confirm').mockReturnValueOnce(false).mockReturnValueOnce(true);
    const w = mount(OfficeView, { global: { plugins: [pinia] } });
    await flushPromises();
    await w.get('[data-testid=desk-delete-custom_1_aaaaaaa]').trigger('click');
    await flushPromises();
    expect(confirm).toHaveBeenLastCalledWith('确定要删除智能体「小助手」吗？');
    expect(deleted).toEqual([]);
    expect(w.find('[data-testid=desk-custom_1_aaaaaaa]').exists()).toBe(true);
    await w.get('[data-testid=desk-delete-custom_1_aaaaaaa]').trigger('click');
    await flushPromises();
    expect(deleted).toEqual(['custom_1_aaaaaaa']);
    expect(w.find('[data-testid=desk-custom_1_aaaaaaa]').exists()).toBe(false);
    expect(push).not.toHaveBeenCalled();
  });

  it('asks the host for the native dialog in the desktop window', async () => {
    const { pinia, fake } = setup(
      {
        'customAgents.list': () => ({ agents: [agent('custom_1_aaaaaaa', 'Bob')] }),
        'host.confirm': () => ({ confirmed: false }),
      },
      'desktop',
    );
    const confirm = vi.spyOn(window, 'confirm');
    setLanguage('en');
    const w = mount(OfficeView, { global: { plugins: [pinia] } });
    await flushPromises();
    await w.get('[data-testid=desk-delete-custom_1_aaaaaaa]').trigger('click');
    await flushPromises();
    expect(fake.calls.find((c) => c.method === 'host.confirm')?.params.message).toBe('Are you sure you want to delete agent "Bob"?');
    expect(confirm).not.toHaveBeenCalled();
    expect(fake.calls.some((c) => c.method === 'customAgents.delete')).toBe(false);
  });
});

describe('agent creation form', () => {
  afterEach(() => vi.useRealTimers());

  it('caps the name at 30 and the description at 200 characters, counting emoji as one', async () => {
    const { pinia } = setup({});
    const w = mount(CreateAgentView, { global: { plugins: [pinia] } });
    await flushPromises();
    await w.get('[data-testid=create-agent-name]').setValue('名'.repeat(29) + '🦊🦊');
    expect((w.get('[data-testid=create-agent-name]').element as HTMLInputElement).value).toBe('名'.repeat(29) + '🦊');
    await w.get('[data-testid=create-agent-description]').setValue('x'.repeat(250));
    expect((w.get('[data-testid=create-agent-description]').element as HTMLTextAreaElement).value).toHaveLength(200);
    await w.get('[data-testid=create-agent-name]').setValue('   ');
    expect(w.get('[data-testid=create-agent-submit]').attributes('disabled')).toBeDefined();
  });

  it('stores trimmed fields, resets custom rules when inherit is chosen again, and returns to the office', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const created: Array<Record<string, unknown>> = [];
    const { pinia } = setup({
      'customAgents.create': (p) => (created.push(p), { agent: { ...agent('custom_2_bbbbbbb', String(p.name)), ...p } }),
    });
    push.mockReset();
    const w = mount(CreateAgentView, { global: { plugins: [pinia] } });
    await flushPromises();
    await w.get('[data-testid=create-agent-name]').setValue('  小助手  ');
    await w.get('[data-testid=create-agent-description]').setValue('  写周报  ');
    await w.get('[data-testid=create-agent-icon-10]').trigger('click');
    await w.get('[data-testid=create-agent-perm-custom]').trigger('click');
    await w.get('[data-testid=create-agent-file-access]').setValue('project');
    await w.get('[data-testid=create-agent-perm-inherit]').trigger('click');
    await w.get('form').trigger('submit');
    await flushPromises();
    expect(created).toEqual([
      { name: '小助手', description: '写周报', icon: '🦊', permissions: { fileAccess: 'inherit', networkAccess: 'inherit' } },
    ]);
    expect(w.get('[data-testid=create-agent-done]').text()).toContain('智能体已创建');
    vi.advanceTimersByTime(799);
    expect(push).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(push).toHaveBeenCalledWith('/office');
  });

  it('keeps the form and shows the store\'s refusal inline', async () => {
    const { pinia } = setup({
      'customAgents.create': () => {
        throw Object.assign(new Error('图标无效'), { code: 'INVALID_ICON' });
      },
    });
    const w = mount(CreateAgentView, { global: { plugins: [pinia] } });
    await flushPromises();
    await w.get('[data-testid=create-agent-name]').setValue('A');
    await w.get('form').trigger('submit');
    await flushPromises();
    expect(w.get('[data-testid=create-agent-error]').text()).toBe('图标无效');
    expect(w.find('[data-testid=create-agent-done]').exists()).toBe(false);
  });
});

describe('task panel', () => {
  const task = (id: string, status: 'queued' | 'running' | 'completed' | 'failed', extra = {}) => ({
    id, title: `任务 ${id}`, agentId: 'cc', agentName: 'CC', status, progress: 40, createdAt: 0, ...extra,
  });
  function snapshot(filter: 'all' | 'running' | 'completed'): TasksSnapshot {
    const tasks = [task('a', 'running'), task('b', 'queued'), task('c', 'completed', { completedAt: 3_600_000 }), task('d', 'failed')];
    return {
      tasks, filter, filteredTasks: tasks,
      agents: [{ agentId: 'cc', name: 'CC', icon: '🏗️', status: 'busy', currentTask: '审计' }],
      activeTasks: tasks.slice(0, 2), completedTasks: [tasks[2]], counts: { all: 4, running: 2, completed: 1 }, agentBusy: true,
    };
  }

  it('shows counts, hides history under "running" and active tasks under "completed", and keeps agents', async () => {
    let filter: 'all' | 'running' | 'completed' = 'all';
    const { pinia } = setup({
      'tasks.open': () => snapshot('all'),
      'tasks.setFilter': (p) => ((filter = p.filter as typeof filter), snapshot(filter)),
    });
    const w = mount(TaskPanelView, { global: { plugins: [pinia] } });
    await flushPromises();
    expect(['all', 'running', 'completed'].map((f) => w.get(`[data-testid=task-count-${f}]`).text())).toEqual(['4', '2', '1']);
    expect(w.findAll('[data-testid=task-active]')).toHaveLength(2);
    expect(w.findAll('[data-testid=task-history]')).toHaveLength(1); // the failed task is in neither
    await w.get('[data-testid=task-filter-running]').trigger('click');
    await flushPromises();
    expect(w.find('[data-testid=task-history-section]').exists()).toBe(false);
    expect(w.find('[data-testid=task-agent-section]').text()).toContain('审计');
    await w.get('[data-testid=task-filter-completed]').trigger('click');
    await flushPromises();
    expect(w.find('[data-testid=task-active-section]').exists()).toBe(false);
    expect(w.find('[data-testid=task-agent-section]').exists()).toBe(true);
  });
});
