import { defineStore } from 'pinia';
import { ref } from 'vue';
import { useBridge, type Bridge, type TaskFilter, type TasksSnapshot } from '../bridge';
import { useAgentsStore } from './agentsStore';

const EMPTY: TasksSnapshot = {
  tasks: [],
  agents: [],
  filter: 'all',
  filteredTasks: [],
  activeTasks: [],
  completedTasks: [],
  counts: { all: 0, running: 0, completed: 0 },
  agentBusy: false,
};

/** Mirror of the one shared C++ task model; also feeds the status bar's agent list. */
export const useTasksStore = defineStore('tasks', () => {
  const snapshot = ref<TasksSnapshot>(EMPTY);

  function apply(next: TasksSnapshot) {
    snapshot.value = next;
    useAgentsStore().setAgents(next.agents.map((a) => ({ id: a.agentId, status: a.status })));
  }

  async function open() {
    apply(await useBridge().call('tasks.open', {}));
  }

  async function refresh() {
    apply(await useBridge().call('tasks.snapshot', {}));
  }

  async function setFilter(filter: TaskFilter) {
    apply(await useBridge().call('tasks.setFilter', { filter }));
  }

  function bindEvents(bridge: Bridge) {
    bridge.on('tasks.changed', (d) => apply(d));
  }

  return { snapshot, apply, open, refresh, setFilter, bindEvents };
});
