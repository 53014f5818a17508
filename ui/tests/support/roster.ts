import type { TeamMember } from '../../src/bridge';

/** The team roster as the engine sends it. */
export const ROSTER: TeamMember[] = [
  { id: 'boss', name: '阿塔', nameEn: 'Tavo', icon: '👑', color: '#e2e8f0', defaultRole: '' },
  { id: 'ling', name: '小灵', nameEn: 'Ling', icon: '✨', color: '#60a5fa', defaultRole: '总调度官，负责协调团队' },
  { id: 'cc', name: 'CC', nameEn: 'CC', icon: '🏗️', color: '#34d399', defaultRole: '架构师' },
  { id: 'hermes', name: '小黑', nameEn: 'Hei', icon: '🧬', color: '#a78bfa', defaultRole: '研究员' },
  { id: 'codex', name: 'Codex', nameEn: 'Codex', icon: '📝', color: '#f472b6', defaultRole: '编码员' },
  { id: 'flash', name: '闪电', nameEn: 'Flash', icon: '🔌', color: '#fbbf24', defaultRole: '电力专家' },
  { id: 'feishu-bot', name: '飞书', nameEn: 'Feishu', icon: '💬', color: '#3b82f6', defaultRole: '外部联络员' },
  { id: 'wechat-bot', name: '微信', nameEn: 'WeChat', icon: '💬', color: '#10b981', defaultRole: '外部联络员' },
];
