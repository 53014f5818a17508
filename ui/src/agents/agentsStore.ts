import { defineStore } from 'pinia';
import { computed, ref } from 'vue';

export type AgentActivity = 'idle' | 'busy' | 'offline' | 'inactive';

export interface AgentState {
  id: string;
  status: AgentActivity;
}

/** The agent list the status bar reads; the task model fills it once it exists. */
export const useAgentsStore = defineStore('agents', () => {
  const agents = ref<AgentState[]>([]);
  const anyBusy = computed(() => agents.value.some((a) => a.status === 'busy'));

  function setAgents(list: AgentState[]) {
    agents.value = list;
  }

  return { agents, anyBusy, setAgents };
});
