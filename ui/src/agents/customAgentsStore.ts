import { defineStore } from 'pinia';
import { ref } from 'vue';
import { useBridge, type Bridge, type CustomAgentFields, type CustomAgentRecord } from '../bridge';

/** Mirror of the one shared C++ store of user-created agents. */
export const useCustomAgentsStore = defineStore('customAgents', () => {
  const agents = ref<CustomAgentRecord[]>([]);

  async function load() {
    const reply = await useBridge().call('customAgents.list', {});
    agents.value = reply.agents;
  }

  async function createAgent(fields: CustomAgentFields): Promise<CustomAgentRecord> {
    const reply = await useBridge().call('customAgents.create', fields);
    if (!agents.value.some((a) => a.id === reply.agent.id)) agents.value = [...agents.value, reply.agent];
    return reply.agent;
  }

  async function deleteAgent(id: string): Promise<boolean> {
    const reply = await useBridge().call('customAgents.delete', { id });
    agents.value = agents.value.filter((a) => a.id !== id);
    return reply.deleted;
  }

  function bindEvents(bridge: Bridge) {
    bridge.on('customAgents.changed', (d) => {
      agents.value = d.agents;
    });
  }

  return { agents, load, createAgent, deleteAgent, bindEvents };
});
