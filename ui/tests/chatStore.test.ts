import { beforeEach, describe, expect, it } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { useChatStore } from '../src/agents/chatStore';
import { setBridge, type ChatMessageRecord } from '../src/bridge';
import { createFakeBridge } from './support/fakeBridge';

const user: ChatMessageRecord = { id: 'msg_1_aaaaaaa', role: 'user', content: 'hi', timestamp: 1, status: 'done' };
const reply: ChatMessageRecord = { id: 'msg_2_bbbbbbb', role: 'assistant', content: '', timestamp: 2, status: 'streaming' };

function setup(snapshot = { messages: [user], isStreaming: false }) {
  setActivePinia(createPinia());
  const fake = createFakeBridge({ 'chat.open': () => structuredClone(snapshot) });
  setBridge(fake.bridge);
  const chat = useChatStore();
  chat.bindEvents(fake.bridge);
  return { chat, emit: fake.emit };
}

describe('chat store mirrors the session', () => {
  beforeEach(() => setBridge(null));

  it('opens with the snapshot and follows a streamed reply to its end', async () => {
    const { chat, emit } = setup();
    await chat.open();
    expect(chat.messages).toEqual([user]);

    emit('chat.messageAdded', { message: reply });
    emit('chat.streamingChanged', { isStreaming: true });
    emit('chat.chunk', { id: reply.id, text: 'Hel' });
    emit('chat.chunk', { id: reply.id, text: 'lo' });
    expect(chat.isStreaming).toBe(true);
    expect(chat.messages[1]).toMatchObject({ content: 'Hello', status: 'streaming' });

    emit('chat.messageUpdated', { message: { ...reply, content: 'Hello', status: 'done' } });
    emit('chat.streamingChanged', { isStreaming: false });
    expect(chat.messages[1]).toMatchObject({ content: 'Hello', status: 'done' });
    expect(chat.isStreaming).toBe(false);
    expect(chat.messages).toHaveLength(2);
  });

  it('does not duplicate a message it already has and does not share objects with events', async () => {
    const { chat, emit } = setup();
    await chat.open();
    const event = { message: { ...user, content: 'hi again' } };
    emit('chat.messageAdded', event);
    event.message.content = 'mutated later';
    expect(chat.messages).toHaveLength(1);
    expect(chat.messages[0].content).toBe('hi again');
  });

  it('drops fragments for messages that are gone, e.g. after a new chat during a stream', async () => {
    const { chat, emit } = setup({ messages: [user, reply], isStreaming: true });
    await chat.open();
    emit('chat.cleared', {});
    expect(chat.messages).toEqual([]);
    emit('chat.chunk', { id: reply.id, text: 'late' });
    emit('chat.messageUpdated', { message: { ...reply, status: 'done' } });
    emit('chat.streamingChanged', { isStreaming: false });
    expect(chat.messages).toEqual([]);
    expect(chat.isStreaming).toBe(false);
  });

  it('keeps partial text when a reply ends in error', async () => {
    const { chat, emit } = setup({ messages: [user, reply], isStreaming: true });
    await chat.open();
    emit('chat.chunk', { id: reply.id, text: 'part 1 ' });
    emit('chat.chunk', { id: reply.id, text: 'part 2' });
    emit('chat.messageUpdated', { message: { ...reply, content: 'part 1 part 2', status: 'error' } });
    expect(chat.messages[1]).toMatchObject({ content: 'part 1 part 2', status: 'error' });
  });
});
