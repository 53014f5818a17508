import { afterEach, describe, expect, it } from 'vitest';
import { relativeTime } from '../src/agents/relativeTime';
import { setLanguage } from '../src/i18n';

afterEach(() => setLanguage('zh-CN'));

describe('relative time of a chat message', () => {
  const now = 1_800_000_000_000;
  it.each([
    [0, '刚刚', 'just now'],
    [59_000, '刚刚', 'just now'],
    [59_999, '刚刚', 'just now'],
    [60_000, '1 分钟前', '1 min ago'],
    [119_999, '1 分钟前', '1 min ago'],
    [3 * 3_600_000, '180 分钟前', '180 min ago'],
    [2 * 86_400_000, '2880 分钟前', '2880 min ago'],
  ])('%i ms ago reads "%s" / "%s"', (age, zh, en) => {
    expect(relativeTime(now - age, now)).toBe(zh);
    setLanguage('en');
    expect(relativeTime(now - age, now)).toBe(en);
  });
});
