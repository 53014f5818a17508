import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import LegacyChatView from '../src/agents/LegacyChatView.vue';
import { useChatStore } from '../src/agents/chatStore';
import { useModelStore } from '../src/model/modelStore';
import { setBridge, type ChatMessageRecord } from '../src/bridge';
import { createFakeBridge } from './support/fakeBridge';

const push = vi.fn();
vi.mock('vue-router', () => ({ useRouter: () => ({ push }) }));

const NOW = 1_800_000_000_000;

function msg(id: string, role: ChatMessageRecord['role'], content: string, status: ChatMessageRecord['status'] = 'done', age = 0): ChatMessageRecord {
  return { id, role, content, status, timestamp: NOW - age };
}

async function open(hasKey: boolean, messages: ChatMessageRecord[] = [], isStreaming = false) {
  const pinia = createPinia();
  setActivePinia(pinia);
  const fake = createFakeBridge({
    'chat.open': () => ({ messages: structuredClone(messages), isStreaming }),
    'chat.sendMessage': () => null,
    'chat.clearChat': () => null,
  });
  setBridge(fake.bridge);
  useModelStore().hasApiKey = hasKey;
  const chat = useChatStore();
  chat.bindEvents(fake.bridge);
  const wrapper = mount(LegacyChatView, { global: { plugins: [pinia] } });
  await flushPromises();
  return { wrapper, fake, chat };
}

describe('assistant chat page', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date', 'setInterval', 'clearInterval'] });
    vi.setSystemTime(NOW);
    push.mockReset();
  });
  afterEach(() => vi.useRealTimers());

  it('without a key shows the key prompt with a way to settings and disables the input', async () => {
    const { wrapper } = await open(false, [msg('m1', 'user', 'old')]);
    const empty = wrapper.get('[data-testid=chat-empty-no-key]');
    expect(empty.text()).toContain('🔑');
    expect(empty.text()).toContain('开始一段新对话');
    expect(wrapper.find('[data-testid=chat-message]').exists()).toBe(false);
    expect(wrapper.get('[data-testid=chat-input]').attributes('disabled')).toBeDefined();
    await wrapper.get('[data-testid=chat-empty-settings]').trigger('click');
    expect(push).toHaveBeenCalledWith('/settings');
  });

  it('with a key and no messages shows the speech-balloon state', async () => {
    const { wrapper } = await open(true);
    expect(wrapper.get('[data-testid=chat-empty]').text()).toContain('💬');
    expect(wrapper.get('[data-testid=chat-input]').attributes('disabled')).toBeUndefined();
  });

  it('draws each message with its status, footer and kind of content', async () => {
    const { wrapper } = await open(true, [
      msg('m1', 'user', 'a\n**b**', 'done', 59_000),
      msg('m2', 'assistant', 'part **bold**', 'error', 3 * 3_600_000),
      msg('m3', 'assistant', '', 'streaming'),
    ]);
    const bubbles = wrapper.findAll('[data-testid=chat-message]');
    expect(bubbles.map((b) => b.attributes('data-status'))).toEqual(['done', 'error', 'streaming']);
    // User text is plain: no Markdown, line break kept as text.
    expect(bubbles[0].find('strong').exists()).toBe(false);
    expect(bubbles[0].text()).toContain('a\n**b**');
    expect(bubbles[0].text()).toContain('刚刚');
    expect(bubbles[1].find('strong').text()).toBe('bold');
    expect(bubbles[1].text()).toContain('180 分钟前');
    expect(bubbles[1].get('[data-testid=chat-message-failed]').text()).toBe('发送失败');
    expect(bubbles[2].find('.msg__bubble').exists()).toBe(false);
    expect(bubbles[2].find('[data-testid=chat-message-streaming]').exists()).toBe(true);
  });

  it('refreshes relative times while open', async () => {
    const { wrapper } = await open(true, [msg('m1', 'user', 'hi', 'done', 0)]);
    expect(wrapper.get('[data-testid=chat-message]').text()).toContain('刚刚');
    vi.advanceTimersByTime(60_000);
    await flushPromises();
    expect(wrapper.get('[data-testid=chat-message]').text()).toContain('1 分钟前');
  });

  it('sends through the session and locks the input while a reply streams', async () => {
    const { wrapper, fake } = await open(true);
    const input = wrapper.get('[data-testid=chat-input]');
    await input.setValue(' hello ');
    await input.trigger('keydown', { key: 'Enter' });
    await flushPromises();
    expect(fake.calls.at(-1)).toEqual({ method: 'chat.sendMessage', params: { text: 'hello' } });

    fake.emit('chat.messageAdded', { message: msg('u1', 'user', 'hello') });
    fake.emit('chat.messageAdded', { message: msg('a1', 'assistant', '', 'streaming') });
    fake.emit('chat.streamingChanged', { isStreaming: true });
    await flushPromises();
    expect(input.attributes('disabled')).toBeDefined();
    fake.emit('chat.chunk', { id: 'a1', text: 'Hi **there**' });
    await flushPromises();
    expect(wrapper.findAll('[data-testid=chat-message]')[1].find('strong').text()).toBe('there');
    fake.emit('chat.streamingChanged', { isStreaming: false });
    await flushPromises();
    expect(input.attributes('disabled')).toBeUndefined();
  });

  it('"新对话" clears the conversation through the session', async () => {
    const { wrapper, fake } = await open(true, [msg('m1', 'user', 'x')]);
    const button = wrapper.get('[data-testid=chat-new]');
    expect(button.attributes('title')).toBe('新对话');
    await button.trigger('click');
    await flushPromises();
    expect(fake.calls.at(-1)?.method).toBe('chat.clearChat');
    fake.emit('chat.cleared', {});
    await flushPromises();
    expect(wrapper.find('[data-testid=chat-empty]').exists()).toBe(true);
  });

  it('follows a growing reply only while the reader is near the bottom', async () => {
    const { wrapper, fake } = await open(true, [msg('u1', 'user', 'q'), msg('a1', 'assistant', 'x', 'streaming')], true);
    const list = wrapper.get('[data-testid=chat-list]').element as HTMLElement;
    let height = 2000;
    Object.defineProperty(list, 'scrollHeight', { get: () => height });
    Object.defineProperty(list, 'clientHeight', { get: () => 500 });
    const grow = async (text: string) => {
      height += 100;
      fake.emit('chat.chunk', { id: 'a1', text });
      await flushPromises();
    };

    // 101 px above the bottom: the reader is left where they are.
    list.scrollTop = height - 500 - 101;
    await wrapper.get('[data-testid=chat-list]').trigger('scroll');
    const kept = list.scrollTop;
    await grow('more');
    expect(list.scrollTop).toBe(kept);

    // Exactly 100 px above still counts as following along.
    list.scrollTop = height - 500 - 100;
    await wrapper.get('[data-testid=chat-list]').trigger('scroll');
    await grow('and more');
    expect(list.scrollTop).toBe(height);

    // A new message always scrolls to the bottom, wherever the reader is.
    list.scrollTop = 0;
    await wrapper.get('[data-testid=chat-list]').trigger('scroll');
    fake.emit('chat.messageAdded', { message: msg('u2', 'user', 'next') });
    await flushPromises();
    expect(list.scrollTop).toBe(height);
  });
});
