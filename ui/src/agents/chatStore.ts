import { defineStore } from 'pinia';
import { ref } from 'vue';
import { useBridge, type Bridge, type ChatMessageRecord } from '../bridge';

/** Mirror of the C++ assistant chat session, kept current by its events. */
export const useChatStore = defineStore('chat', () => {
  const messages = ref<ChatMessageRecord[]>([]);
  const isStreaming = ref(false);

  function indexOf(id: string) {
    return messages.value.findIndex((m) => m.id === id);
  }

  function messageAdded(message: ChatMessageRecord) {
    // An event may repeat a record the snapshot already holds.
    const at = indexOf(message.id);
    if (at >= 0) messages.value[at] = { ...message };
    else messages.value.push({ ...message });
  }

  function chunk(id: string, text: string) {
    const message = messages.value[indexOf(id)];
    // A fragment for a message that was cleared away is dropped, as the session does.
    if (message) message.content += text;
  }

  function messageUpdated(message: ChatMessageRecord) {
    const at = indexOf(message.id);
    if (at >= 0) messages.value[at] = { ...message };
  }

  function cleared() {
    messages.value = [];
  }

  function streamingChanged(value: boolean) {
    isStreaming.value = value;
  }

  async function open() {
    const snapshot = await useBridge().call('chat.open', {});
    messages.value = snapshot.messages.map((m) => ({ ...m }));
    isStreaming.value = snapshot.isStreaming;
  }

  async function sendMessage(text: string) {
    await useBridge().call('chat.sendMessage', { text });
  }

  async function clearChat() {
    await useBridge().call('chat.clearChat', {});
  }

  function bindEvents(bridge: Bridge) {
    bridge.on('chat.messageAdded', (d) => messageAdded(d.message));
    bridge.on('chat.chunk', (d) => chunk(d.id, d.text));
    bridge.on('chat.messageUpdated', (d) => messageUpdated(d.message));
    bridge.on('chat.cleared', () => cleared());
    bridge.on('chat.streamingChanged', (d) => streamingChanged(d.isStreaming));
  }

  return { messages, isStreaming, open, sendMessage, clearChat, bindEvents, messageAdded, chunk, messageUpdated, cleared, streamingChanged };
});
