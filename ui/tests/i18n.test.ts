import { afterEach, describe, expect, it } from 'vitest';
import { ref } from 'vue';
import { catalogueKeys, createTranslator, currentLanguage, setLanguage, t, type Language } from '../src/i18n';

afterEach(() => setLanguage('zh-CN'));

describe('translator', () => {
  const lang = ref<Language>('zh-CN');
  const tr = createTranslator(
    {
      'zh-CN': { a: { both: '中文', withName: '你好 {name}，{name}！' } },
      en: { a: { both: 'English', onlyEn: 'only english', raw: 'mail me @ home | {n}' } },
    },
    lang,
  );

  it('falls back from the current language to English, then to the key', () => {
    lang.value = 'zh-CN';
    expect(tr('a.both')).toBe('中文');
    expect(tr('a.onlyEn')).toBe('only english');
    expect(tr('a.missing')).toBe('a.missing');
    expect(tr('a')).toBe('a'); // a group, not a text
    expect(tr('a.both.deeper')).toBe('a.both.deeper');
  });

  it('replaces every placeholder and leaves a missing value empty', () => {
    lang.value = 'zh-CN';
    expect(tr('a.withName', { name: '阿塔' })).toBe('你好 阿塔，阿塔！');
    expect(tr('a.withName')).toBe('你好 ，！');
  });

  it('shows "@" and "|" as written', () => {
    lang.value = 'en';
    expect(tr('a.raw', { n: 3 })).toBe('mail me @ home | 3');
  });
});

describe('shipped catalogue', () => {
  it('has the same keys in both languages, each a non-empty text', () => {
    const zh = catalogueKeys('zh-CN');
    expect(zh).toEqual(catalogueKeys('en'));
    for (const key of zh) {
      setLanguage('zh-CN');
      expect(t(key)).not.toBe(key);
      setLanguage('en');
      expect(t(key)).not.toBe(key);
    }
  });

  it('starts in Chinese and follows a language switch', () => {
    expect(currentLanguage.value).toBe('zh-CN');
    expect(t('chat.minutesAgo', { n: 5 })).toBe('5 分钟前');
    expect(t('status.agentIdle')).toBe('Agent 空闲');
    setLanguage('en');
    expect(t('chat.minutesAgo', { n: 5 })).toBe('5 min ago');
    expect(t('nav.knowledge')).toBe('Knowledge Base');
  });
});
