export type NavId = 'home' | 'chat' | 'agents' | 'skills' | 'plugins' | 'tasks' | 'knowledge' | 'settings';

export interface NavItem {
  id: NavId;
  /** A name of the TwemojiIcon set. */
  icon: string;
  labelKey: string;
  to: string;
}

export const NAV_ITEMS: NavItem[] = [
  { id: 'home', icon: 'star', labelKey: 'nav.home', to: '/office' },
  { id: 'chat', icon: 'speech_balloon', labelKey: 'nav.chat', to: '/chat' },
  { id: 'agents', icon: 'robot', labelKey: 'nav.agents', to: '/agents' },
  { id: 'skills', icon: 'light', labelKey: 'nav.skills', to: '/skills' },
  { id: 'plugins', icon: 'electric_plug', labelKey: 'nav.plugins', to: '/plugins' },
  { id: 'tasks', icon: 'clipboard', labelKey: 'nav.tasks', to: '/tasks' },
  { id: 'knowledge', icon: 'book', labelKey: 'nav.knowledge', to: '/settings' },
  { id: 'settings', icon: 'gear', labelKey: 'nav.settings', to: '/settings' },
];

// The settings view also hosts the knowledge base, so both entries light up on its pages.
const SETTINGS_PAGES = ['/settings', '/model-config', '/safety-guide', '/docker-guide'];

export function isNavActive(id: NavId, path: string): boolean {
  switch (id) {
    case 'home':
      return path === '/office';
    case 'chat':
      return path.startsWith('/chat');
    case 'agents':
      return path.startsWith('/agents');
    case 'skills':
      return path === '/skills';
    case 'plugins':
      return path === '/plugins';
    case 'tasks':
      return path.startsWith('/tasks');
    case 'knowledge':
    case 'settings':
      return SETTINGS_PAGES.includes(path);
  }
}
