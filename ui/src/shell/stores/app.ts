import { defineStore } from 'pinia';
import { ref } from 'vue';
import { useBridge, type AgentRoles } from '../../bridge';

export const useAppStore = defineStore('app', () => {
  const agentRoles = ref<AgentRoles>({});
  /** True only when the stored completion flag is exactly "true"; the C++ side decides that. */
  const onboardingCompleted = ref(false);

  async function loadAgentRoles(): Promise<AgentRoles> {
    const reply = await useBridge().call('app.loadAgentRoles', {});
    agentRoles.value = reply.agentRoles ?? {};
    return agentRoles.value;
  }

  async function saveAgentRole(agentId: string, role: string): Promise<void> {
    const reply = await useBridge().call('app.saveAgentRole', { agentId, role });
    agentRoles.value = reply.agentRoles ?? { ...agentRoles.value, [agentId]: role };
  }

  return { agentRoles, onboardingCompleted, loadAgentRoles, saveAgentRole };
});
