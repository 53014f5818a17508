import { defineStore } from 'pinia';
import { computed, markRaw, ref, shallowRef } from 'vue';
import { useBridge, type Bridge, type GroupMessage, type MemberFilter, type TeamMember } from '../bridge';

/**
 * Mirror of the C++ group chat engine. The message list can hold tens of thousands of records, so it
 * is a shallow array of frozen records: an added message costs a pointer copy, not a deep proxy walk.
 */
export const useGroupStore = defineStore('group', () => {
  const messages = shallowRef<GroupMessage[]>([]);
  const filters = ref<MemberFilter[]>([]);
  const memberList = ref<TeamMember[]>([]);
  const ids = new Set<string>();

  const hidden = computed(() => new Set(filters.value.filter((f) => !f.visible).map((f) => f.agentId)));
  const filteredMessages = computed(() => {
    const off = hidden.value;
    return off.size === 0 ? messages.value : messages.value.filter((m) => !off.has(m.agentId));
  });
  const memberById = computed(() => new Map(memberList.value.map((m) => [m.id, m])));

  function replaceAll(list: GroupMessage[]) {
    ids.clear();
    for (const m of list) ids.add(m.id);
    messages.value = list.map((m) => markRaw(Object.freeze({ ...m })));
  }

  function messageAdded(message: GroupMessage) {
    // An event may repeat a record that the snapshot already holds.
    if (ids.has(message.id)) return;
    ids.add(message.id);
    // A new array (pointer copy) so that every computed list downstream sees the change.
    messages.value = [...messages.value, markRaw(Object.freeze({ ...message }))];
  }

  function cleared() {
    ids.clear();
    messages.value = [];
  }

  async function open() {
    const snapshot = await useBridge().call('group.open', {});
    replaceAll(snapshot.messages);
    filters.value = snapshot.filters;
    memberList.value = snapshot.memberList;
    return snapshot;
  }

  async function sendMessage(text: string) {
    await useBridge().call('group.sendMessage', { text });
  }

  async function toggleFilter(agentId: string) {
    const reply = await useBridge().call('group.toggleFilter', { agentId });
    filters.value = reply.filters;
  }

  async function clearChat() {
    await useBridge().call('group.clearChat', {});
  }

  function bindEvents(bridge: Bridge) {
    bridge.on('group.messageAdded', (d) => messageAdded(d.message));
    bridge.on('group.cleared', () => cleared());
    bridge.on('group.filtersChanged', (d) => {
      filters.value = d.filters;
    });
  }

  return {
    messages, filters, memberList, filteredMessages, memberById, hidden,
    open, sendMessage, toggleFilter, clearChat, bindEvents, messageAdded, cleared, replaceAll,
  };
});
