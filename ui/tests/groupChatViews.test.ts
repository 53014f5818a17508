import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { reactive } from 'vue';
import GroupChatInput from '../src/agents/GroupChatInput.vue';
import ChatView from '../src/agents/ChatView.vue';
import { useGroupStore } from '../src/agents/groupStore';
import { setBridge, type GroupMessage, type MemberFilter } from '../src/bridge';
import { setLanguage } from '../src/i18n';
import { createFakeBridge } from './support/fakeBridge';
import { ROSTER } from './support/roster';

const push = vi.fn();
const route = reactive({ query: {} as Record<string, string> });
vi.mock('vue-router', () => ({ useRouter: () => ({ push }), useRoute: () => route }));

function mountInput(disabled = false) {
  const w = mount(GroupChatInput, { props: { disabled, members: ROSTER }, attachTo: document.body });
  const area = w.get('textarea');
  const el = area.element as HTMLTextAreaElement;
  async function type(text: string, caret = text.length) {
    el.value = text;
    el.setSelectionRange(caret, caret);
    await area.trigger('input');
  }
  const key = (k: string, extra: Record<string, unknown> = {}) => area.trigger('keydown', { key: k, ...extra });
  const options = () => w.findAll('[role=option]').map((o) => o.attributes('data-testid')!.replace('mention-option-', ''));
  const highlighted = () => w.find('[data-highlighted=true]').attributes('data-testid')?.replace('mention-option-', '');
  return { w, el, type, key, options, highlighted };
}

describe('group chat input: the mention list', () => {
  afterEach(() => {
    setLanguage('zh-CN');
    document.body.innerHTML = '';
  });

  it('opens on "@" with every member but the user, moves with wrapping arrows and inserts with Enter', async () => {
    const { w, el, type, key, options, highlighted } = mountInput();
    await type('请 @');
    expect(options()).toEqual(['ling', 'cc', 'hermes', 'codex', 'flash', 'feishu-bot', 'wechat-bot']);
    expect(highlighted()).toBe('ling');
    await key('ArrowUp');
    expect(highlighted()).toBe('wechat-bot');
    await key('ArrowDown');
    await key('ArrowDown');
    expect(highlighted()).toBe('cc');
    await key('Enter');
    await flushPromises();
    expect(el.value).toBe('请 @CC ');
    expect(el.selectionStart).toBe(6);
    expect(document.activeElement).toBe(el);
    expect(w.find('[data-testid=mention-list]').exists()).toBe(false);
    expect(w.emitted('send')).toBeUndefined(); // Enter inserted, it did not send
  });

  it('filters by the query, inserts with Tab the display name of the current language, and closes with Escape', async () => {
    const { el, type, key, options, w } = mountInput();
    setLanguage('en');
    await type('@he');
    expect(options()).toEqual(['hermes']);
    await key('Tab');
    await flushPromises();
    expect(el.value).toBe('@Hei ');

    await type('@zzz');
    expect(w.find('[data-testid=mention-list]').exists()).toBe(false); // no entries, no list
    await key('Enter');
    expect(w.emitted('send')?.[0]).toEqual(['@zzz']); // with the list closed Enter sends

    await type('@c');
    expect(options()).toEqual(['cc', 'codex', 'wechat-bot']);
    await key('Escape');
    expect(w.find('[data-testid=mention-list]').exists()).toBe(false);
  });

  it('follows the caret rules: a word or ideograph before "@", or a space after it, keeps the list shut', async () => {
    const { type, w } = mountInput();
    const open = () => w.find('[data-testid=mention-list]').exists();
    await type('a@');
    expect(open()).toBe(false);
    await type('好@');
    expect(open()).toBe(false);
    await type('@cc ');
    expect(open()).toBe(false);
    await type('，@');
    expect(open()).toBe(true);
    // Clicking back into the middle of an earlier mention reopens the list for that one.
    await type('@co 以及其他');
    expect(open()).toBe(false);
    const el = w.get('textarea').element as HTMLTextAreaElement;
    el.setSelectionRange(3, 3);
    await w.get('textarea').trigger('click');
    expect(w.findAll('[role=option]').map((o) => o.attributes('data-testid'))).toEqual(['mention-option-codex']);
  });

  it('inserts a clicked entry in place of the query, keeping the text after the caret', async () => {
    const { el, w } = mountInput();
    el.value = '@闪 看下电压';
    el.setSelectionRange(2, 2);
    await w.get('textarea').trigger('input');
    await w.get('[data-testid=mention-option-flash]').trigger('click');
    await flushPromises();
    expect(el.value).toBe('@闪电  看下电压');
    expect(el.selectionStart).toBe(4);
  });

  it('sends trimmed text with Enter, keeps Shift+Enter for a new line, and refuses blank text', async () => {
    const { type, key, w, el } = mountInput();
    await type('   ');
    await key('Enter');
    expect(w.emitted('send')).toBeUndefined();
    expect(w.get('[data-testid=group-send]').attributes('disabled')).toBeDefined();
    await type('  大家好  ');
    await key('Enter', { shiftKey: true });
    expect(w.emitted('send')).toBeUndefined();
    await key('Enter');
    expect(w.emitted('send')).toEqual([['大家好']]);
    expect(el.value).toBe('');
  });

  it('leaves Enter to an input method while it composes', async () => {
    const { type, key, w } = mountInput();
    await type('nihao');
    await key('Enter', { isComposing: true });
    expect(w.emitted('send')).toBeUndefined();
  });
});

function message(i: number, agentId = 'ling', extra: Partial<GroupMessage> = {}): GroupMessage {
  const member = ROSTER.find((m) => m.id === agentId)!;
  return {
    id: `grp_${i}`, agentId, agentName: member.name, agentIcon: member.icon,
    content: `第 ${i} 条`, contentHtml: `第 ${i} 条`, timestamp: Date.now() - 1000, ...extra,
  };
}

async function openChat(messages: GroupMessage[], hasApiKey = true) {
  const pinia = createPinia();
  setActivePinia(pinia);
  let filters: MemberFilter[] = ROSTER.map((m) => ({ agentId: m.id, visible: true }));
  const fake = createFakeBridge({
    'group.open': () => ({ messages: structuredClone(messages), filters, memberList: ROSTER, hasApiKey }),
    'group.sendMessage': () => null,
    'group.clearChat': () => null,
    'group.toggleFilter': (p) => {
      filters = filters.map((f) => (f.agentId === p.agentId ? { ...f, visible: !f.visible } : f));
      return { filters };
    },
  });
  setBridge(fake.bridge);
  useGroupStore().bindEvents(fake.bridge);
  const wrapper = mount(ChatView, { global: { plugins: [pinia] }, attachTo: document.body });
  await flushPromises();
  return { wrapper, fake };
}

describe('group chat page', () => {
  beforeEach(() => {
    route.query = {};
    push.mockReset();
  });
  afterEach(() => {
    document.body.innerHTML = '';
    setLanguage('zh-CN');
  });

  it('hides a member with its chip, with the tooltips the chip state asks for, and shows it again', async () => {
    const { wrapper } = await openChat([message(1, 'cc'), message(2, 'ling'), message(3, 'cc')]);
    const chip = wrapper.get('[data-testid=filter-chip-cc]');
    expect(chip.attributes('title')).toBe('隐藏: CC');
    expect(wrapper.findAll('[data-testid=group-message]')).toHaveLength(3);
    await chip.trigger('click');
    await flushPromises();
    expect(wrapper.findAll('[data-testid=group-message]').map((m) => m.attributes('data-agent'))).toEqual(['ling']);
    expect(wrapper.get('[data-testid=filter-chip-cc]').attributes('title')).toBe('显示: CC');
    await wrapper.get('[data-testid=filter-chip-cc]').trigger('click');
    await flushPromises();
    expect(wrapper.findAll('[data-testid=group-message]')).toHaveLength(3);
  });

  it('draws only the newest page of a long history and appends new messages without redrawing the rest', async () => {
    const history = Array.from({ length: 5000 }, (_, i) => message(i));
    const { wrapper, fake } = await openChat(history);
    const drawn = wrapper.findAll('[data-testid=group-message]');
    expect(drawn.length).toBeLessThanOrEqual(60);
    expect(drawn.at(-1)!.attributes('data-id')).toBe('grp_4999');
    fake.emit('group.messageAdded', { message: message(5000, 'codex') });
    fake.emit('group.messageAdded', { message: message(5000, 'codex') }); // a repeated event is ignored
    await flushPromises();
    const after = wrapper.findAll('[data-testid=group-message]');
    expect(after.at(-1)!.attributes('data-id')).toBe('grp_5000');
    expect(wrapper.get('[data-testid=chat-messages]').attributes('data-count')).toBe('5001');
  });

  it('shows the key prompt without a key and the ready line with a key and no message', async () => {
    const noKey = await openChat([message(1)], false);
    expect(noKey.wrapper.find('[data-testid=chat-empty-nokey]').text()).toContain('开始一段新对话');
    expect(noKey.wrapper.get('textarea').attributes('disabled')).toBeDefined();
    noKey.wrapper.unmount();
    const ready = await openChat([]);
    expect(ready.wrapper.get('[data-testid=chat-empty]').text()).toContain('群聊已就绪，开始你的第一条消息吧 👋');
  });

  it('pre-fills the mention of the desk the user came from', async () => {
    route.query = { agent: 'researcher' };
    const { wrapper } = await openChat([]);
    await flushPromises();
    expect((wrapper.get('textarea').element as HTMLTextAreaElement).value).toBe('@小黑 ');
  });

  it('keeps markup out of another member\'s bubble even if the engine were to let it through', async () => {
    const { wrapper } = await openChat([
      message(1, 'cc', { contentHtml: '<img src=x onerror="alert(1)"><span class="mention" style="color:#34d399">@CC</span><br>ok' }),
    ]);
    const bubble = wrapper.get('[data-testid=group-message-content]');
    expect(bubble.find('img').exists()).toBe(false);
    expect(bubble.find('span.mention').text()).toBe('@CC');
    expect(bubble.find('br').exists()).toBe(true);
  });
});
