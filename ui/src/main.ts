import { createApp } from 'vue';
import { createPinia } from 'pinia';
import App from './shell/App.vue';
import ConnectionNotice from './shell/ConnectionNotice.vue';
import { createAppRouter } from './shell/router';
import { BridgeUnavailable, connectBridge } from './bridge';
import { applyTheme, useThemeStore } from './shell/stores/theme';
import { useAppStore } from './shell/stores/app';
import { useGatewayStore } from './model/gatewayStore';
import { useModelStore } from './model/modelStore';
import { useChatStore } from './agents/chatStore';
import { useGroupStore } from './agents/groupStore';
import { useCustomAgentsStore } from './agents/customAgentsStore';
import { useTasksStore } from './agents/tasksStore';
import { useAgentsStore } from './agents/agentsStore';
import { useSafetyStore } from './safety/safetyStore';
import './styles/base.css';

async function boot() {
  const bridge = await connectBridge();
  // The device kind is read from the web view's (or the connected browser's) user agent.
  await bridge.call('device.setUserAgent', { userAgent: navigator.userAgent }).catch((err) => {
    console.error('[Shell] reporting the user agent failed:', err);
  });
  const snapshot = await bridge.call('app.snapshot', {});
  // Before mounting, so the first frame already has the stored theme.
  applyTheme(snapshot.theme);

  const app = createApp(App);
  const pinia = createPinia();
  app.use(pinia);

  const theme = useThemeStore();
  const shell = useAppStore();
  const gateway = useGatewayStore();
  const model = useModelStore();
  const chat = useChatStore();
  theme.hydrate(snapshot.theme);
  shell.onboardingCompleted = snapshot.onboardingCompleted;
  shell.agentRoles = snapshot.agentRoles ?? {};
  gateway.mode = snapshot.connectMode === 'gateway' ? 'gateway' : 'local';
  model.hasApiKey = snapshot.hasApiKey;

  bridge.on('theme.changed', (d) => theme.hydrate(d.mode));
  bridge.on('onboarding.changed', (d) => {
    shell.onboardingCompleted = d.completed;
  });
  bridge.on('gateway.modeChanged', (d) => {
    gateway.mode = d.mode === 'gateway' ? 'gateway' : 'local';
  });
  bridge.on('model.apiKeyChanged', (d) => {
    model.hasApiKey = d.present;
  });
  chat.bindEvents(bridge);
  useGroupStore().bindEvents(bridge);
  useCustomAgentsStore().bindEvents(bridge);
  const tasks = useTasksStore();
  tasks.bindEvents(bridge);
  // The status bar's agent indicator: the busy flag at once, the list when the task model answers.
  if (snapshot.agentBusy) useAgentsStore().setAgents([{ id: '*', status: 'busy' }]);
  tasks.refresh().catch((err) => console.error('[Shell] reading the task model failed:', err));
  useSafetyStore().bindEvents(bridge);

  const router = createAppRouter();
  app.use(router);
  await router.isReady();
  app.mount('#app');
  // Start-up timing on the host side reads this; nothing depends on the reply.
  bridge.call('app.ready', {}).catch(() => {});
}

boot().catch((err) => {
  const problem = err instanceof BridgeUnavailable ? err.problem : 'unreachable';
  if (!(err instanceof BridgeUnavailable)) console.error('[Shell] start failed:', err);
  createApp(ConnectionNotice, { problem }).mount('#app');
});
