import { describe, expect, it } from 'vitest';
import { ROSTER } from './support/roster';
import {
  formatGroupTime, insertMention, memberForChatTarget, mentionCandidates, mentionQueryAt, moveHighlight,
} from '../src/agents/groupChatText';


describe('the mention being typed', () => {
  // [text, caret (default: end), expected query or null]
  it.each<[string, number | undefined, string | null]>([
    ['@', undefined, ''],
    ['hello @co', undefined, 'co'],
    ['@小', undefined, '小'],
    ['，@闪', undefined, '闪'], // full-width punctuation is not a word character
    ['(@cc', undefined, 'cc'],
    ['no mention', undefined, null],
    ['mail me at a@b', undefined, null], // a letter before "@"
    ['9@', undefined, null], // a digit
    ['x_@', undefined, null], // an underscore
    ['你好@', undefined, null], // a CJK ideograph
    ['é@', undefined, null], // a letter of another script
    ['@cc 看一下', undefined, null], // white space between "@" and the caret
    ['@cc\n', undefined, null],
    ['@co and more', 3, 'co'], // only the text before the caret counts
    ['@cc @fl', undefined, 'fl'], // the last "@"
    ['@cc @fl', 3, 'cc'],
  ])('%j at %s → %j', (text, caret, expected) => {
    const result = mentionQueryAt(text, caret ?? text.length);
    expect(result?.query ?? null).toBe(expected);
  });

  it('lists members without the user by name, English name or id, ignoring case, in roster order', () => {
    const ids = (q: string) => mentionCandidates(ROSTER, q).map((m) => m.id);
    expect(ids('')).toEqual(['ling', 'cc', 'hermes', 'codex', 'flash', 'feishu-bot', 'wechat-bot']);
    expect(ids('c')).toEqual(['cc', 'codex', 'wechat-bot']);
    expect(ids('HEI')).toEqual(['hermes']);
    expect(ids('小')).toEqual(['ling', 'hermes']);
    expect(ids('bot')).toEqual(['feishu-bot', 'wechat-bot']);
    expect(ids('tavo')).toEqual([]);
    expect(ids('zzz')).toEqual([]);
  });

  it('replaces "@query" up to the caret, keeps the rest, and puts the caret after the space', () => {
    const text = '请 @co 看看这个';
    const caret = 5;
    const q = mentionQueryAt(text, caret)!;
    expect(insertMention(text, q, caret, 'Codex')).toEqual({ text: '请 @Codex  看看这个', caret: 9 });
    expect(insertMention('@', mentionQueryAt('@', 1)!, 1, '小灵')).toEqual({ text: '@小灵 ', caret: 4 });
  });

  it('wraps the highlight at both ends', () => {
    expect(moveHighlight(0, -1, 3)).toBe(2);
    expect(moveHighlight(2, 1, 3)).toBe(0);
    expect(moveHighlight(1, 1, 3)).toBe(2);
    expect(moveHighlight(0, 1, 0)).toBe(0);
  });
});

describe('message times', () => {
  const now = new Date(2026, 11, 13, 9, 5).getTime();
  it.each([
    [new Date(2026, 11, 13, 0, 0), '00:00'],
    [new Date(2026, 11, 13, 8, 7), '08:07'],
    [new Date(2026, 11, 12, 23, 59), '昨天 23:59'],
    [new Date(2026, 11, 12, 0, 0), '昨天 00:00'],
    [new Date(2026, 11, 11, 23, 59), '12/11 23:59'],
    [new Date(2025, 11, 13, 9, 5), '12/13 09:05'], // same day a year ago is not today
    [new Date(2026, 0, 2, 7, 30), '01/02 07:30'],
  ])('%s → %s', (when, expected) => {
    expect(formatGroupTime(when.getTime(), now, '昨天')).toBe(expected);
  });

  it('counts yesterday by calendar day across a month and a year boundary', () => {
    const newYear = new Date(2027, 0, 1, 0, 30).getTime();
    expect(formatGroupTime(new Date(2026, 11, 31, 23, 0).getTime(), newYear, 'Yesterday')).toBe('Yesterday 23:00');
    expect(formatGroupTime(new Date(2026, 11, 30, 23, 0).getTime(), newYear, 'Yesterday')).toBe('12/30 23:00');
  });
});

describe('office desks in the chat', () => {
  it.each([
    ['dispatcher', 'ling'],
    ['researcher', 'hermes'],
    ['cc', 'cc'],
    ['codex', 'codex'],
    ['custom_1_abcdefg', undefined],
    ['boss', undefined],
  ])('chat target %s singles out %s', (target, id) => {
    expect(memberForChatTarget(target, ROSTER)?.id).toBe(id);
  });
});
