import { describe, expect, it } from 'vitest';
import zhCN from '../src/i18n/zh-CN.json';
import en from '../src/i18n/en.json';
import { catalogueKeys, createTranslator, type CatalogueTree, type Language } from '../src/i18n';
import { ref } from 'vue';

// Sizes of every namespace, as the interface is specified; a key added or dropped by accident shows here.
const NAMESPACE_SIZES: Record<string, number> = {
  app: 2, common: 15, status: 13, nav: 12, legacyChat: 2, chat: 19, settings: 47, safety: 22,
  modelConfig: 23, taskPanel: 14, office: 19, autoTasks: 9, dockerGuide: 52, vault: 57, groupChat: 12,
  profile: 71, gateway: 49, customAgents: 32, profileAnalysis: 68, onboarding: 34, agentManage: 24,
  skillManage: 20, pluginManage: 16,
};

const placeholders = (text: string) => (text.match(/\{\w+\}/g) ?? []).sort();

function leaf(tree: CatalogueTree, key: string): string {
  let node: string | CatalogueTree = tree;
  for (const part of key.split('.')) node = (node as CatalogueTree)[part];
  return node as string;
}

describe('catalogue shape', () => {
  const zhKeys = catalogueKeys('zh-CN');
  const enKeys = catalogueKeys('en');

  it('holds the same 632 keys in 23 namespaces in both languages, with the specified sizes', () => {
    expect(zhKeys).toEqual(enKeys);
    expect(zhKeys).toHaveLength(632);
    const sizes: Record<string, number> = {};
    for (const key of zhKeys) sizes[key.split('.')[0]] = (sizes[key.split('.')[0]] ?? 0) + 1;
    expect(sizes).toEqual(NAMESPACE_SIZES);
    expect(Object.keys(zhCN)).toEqual(Object.keys(NAMESPACE_SIZES));
    expect(Object.keys(en)).toEqual(Object.keys(NAMESPACE_SIZES));
  });

  it('has a non-empty text for every key and the same placeholders in both languages', () => {
    const mismatched: string[] = [];
    for (const key of zhKeys) {
      const zh = leaf(zhCN as CatalogueTree, key);
      const e = leaf(en as CatalogueTree, key);
      expect(typeof zh, key).toBe('string');
      expect(zh.trim().length, key).toBeGreaterThan(0);
      expect(e.trim().length, key).toBeGreaterThan(0);
      if (placeholders(zh).join() !== placeholders(e).join()) mismatched.push(key);
    }
    expect(mismatched).toEqual([]);
  });
});

describe('catalogue texts shared by several views', () => {
  const lang = ref<Language>('zh-CN');
  const tr = createTranslator({ 'zh-CN': zhCN as CatalogueTree, en: en as CatalogueTree }, lang);

  it.each([
    ['vault.indexed', { count: 12 }, '已索引 12 个文件', 'Indexed (12 files)'],
    ['vault.searchResultCount', { count: 3 }, '找到 3 个结果', '3 results found'],
    ['groupChat.memberCount', { n: 8 }, '群成员: 8 人', 'Members: 8'],
    ['profile.skillsForRole', { role: 'CC' }, 'CC 角色技能', 'CC Role Skills'],
    ['modelConfig.apiKeyHelp', { url: 'x.test' }, '从 x.test 获取', 'Get from x.test'],
    ['customAgents.deleteConfirm', { name: '小助手' }, '确定要删除智能体「小助手」吗？', 'Are you sure you want to delete agent "小助手"?'],
    ['groupChat.placeholder', {}, '输入消息… 输入 @ 提及成员', 'Type a message… Use @ to mention members'],
    ['office.agents.boss.name', {}, '阿塔', 'Tavo'],
    ['office.agents.boss.role', {}, 'Boss / 用户本人', 'Boss / You'],
  ])('%s', (key, values, zh, english) => {
    lang.value = 'zh-CN';
    expect(tr(key, values)).toBe(zh);
    lang.value = 'en';
    expect(tr(key, values)).toBe(english);
  });

  it('keeps a level description built at run time from an unknown level as the key itself', () => {
    lang.value = 'en';
    expect(tr('safety.descriptions.paranoid')).toBe('safety.descriptions.paranoid');
    expect(tr('safety.descriptions.strict')).toBe('Isolated execution, only essential network allowed');
  });
});
