import { createRouter, createWebHistory, type RouteRecordRaw, type Router, type RouterHistory } from 'vue-router';
import { h } from 'vue';
import TitlePage from './TitlePage.vue';
import OnboardingView from '../setup/OnboardingView.vue';
import SettingsView from '../settings/SettingsView.vue';
import LegacyChatView from '../agents/LegacyChatView.vue';
import OfficeView from '../agents/OfficeView.vue';
import ChatView from '../agents/ChatView.vue';
import TaskPanelView from '../agents/TaskPanelView.vue';
import CreateAgentView from '../agents/CreateAgentView.vue';
import SafetyGuideView from '../safety/SafetyGuideView.vue';
import { guardDecision } from './guard';
import { useAppStore } from './stores/app';

declare module 'vue-router' {
  interface RouteMeta {
    hideAppChrome?: boolean;
  }
}

/** A page of a later milestone, titled from the catalogue when its namespace has a title. */
function titled(name: string, titleKey?: string) {
  return { name, render: () => h(TitlePage, { titleKey }) };
}

// Views are imported eagerly so the build stays one script and one style sheet.
export const routes: RouteRecordRaw[] = [
  { path: '/onboarding', name: 'Onboarding', component: OnboardingView, meta: { hideAppChrome: true } },
  { path: '/', redirect: '/office' },
  { path: '/office', name: 'Office', component: OfficeView },
  { path: '/chat', name: 'Chat', component: ChatView },
  { path: '/chat/legacy', name: 'LegacyChat', component: LegacyChatView, meta: { hideAppChrome: true } },
  { path: '/settings', name: 'Settings', component: SettingsView },
  { path: '/safety-guide', name: 'SafetyGuide', component: SafetyGuideView },
  { path: '/auto-tasks', name: 'AutoTasks', component: titled('AutoTaskView', 'autoTasks.title') },
  { path: '/model-config', name: 'ModelConfig', component: titled('ModelConfigView', 'modelConfig.title') },
  { path: '/docker-guide', name: 'DockerGuide', component: titled('DockerGuideView') },
  { path: '/tasks', name: 'Tasks', component: TaskPanelView },
  { path: '/agents', name: 'Agents', component: titled('AgentManageView', 'agentManage.title') },
  { path: '/skills', name: 'Skills', component: titled('SkillManageView', 'skillManage.title') },
  { path: '/plugins', name: 'Plugins', component: titled('PluginManageView', 'pluginManage.title') },
  { path: '/agents/create', name: 'CreateAgent', component: CreateAgentView },
  { path: '/profile', name: 'Profile', component: titled('ProfileView', 'profile.title') },
];

export function createAppRouter(history: RouterHistory = createWebHistory()): Router {
  const router = createRouter({ history, routes });
  router.beforeEach((to, from) => {
    const decision = guardDecision(to.path, from.path, useAppStore().onboardingCompleted);
    return decision === true ? true : { path: decision };
  });
  return router;
}
