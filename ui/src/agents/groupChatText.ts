import type { TeamMember } from '../bridge';

/** Where the mention being typed starts and what has been typed after its "@". */
export interface MentionQuery {
  at: number;
  query: string;
}

// A letter, digit or underscore (any script) or a CJK ideograph just before "@" means the "@" is
// part of a word, such as a mail address, and not a mention.
const WORD_BEFORE_AT = /[\p{L}\p{N}_\u4e00-\u9fff]/u;

/** The open mention of the text before the caret, or null when the list should be closed. */
export function mentionQueryAt(text: string, caret: number): MentionQuery | null {
  const before = text.slice(0, caret);
  const at = before.lastIndexOf('@');
  if (at < 0) return null;
  if (at > 0 && WORD_BEFORE_AT.test(before[at - 1])) return null;
  const query = before.slice(at + 1);
  if (/\s/u.test(query)) return null;
  return { at, query };
}

/** Candidates whose name, English name or id contains the query, ignoring case, in roster order. */
export function mentionCandidates(members: TeamMember[], query: string): TeamMember[] {
  const q = query.toLowerCase();
  return members
    .filter((m) => m.id !== 'boss')
    .filter((m) => [m.name, m.nameEn, m.id].some((s) => s.toLowerCase().includes(q)));
}

export function displayName(member: TeamMember, language: string): string {
  return language.startsWith('zh') ? member.name : member.nameEn;
}

/** Replaces "@query" up to the caret with "@name " and says where the caret goes. */
export function insertMention(text: string, mention: MentionQuery, caret: number, name: string): { text: string; caret: number } {
  const inserted = `@${name} `;
  return { text: text.slice(0, mention.at) + inserted + text.slice(caret), caret: mention.at + inserted.length };
}

/** The next highlighted row of a list of `length` rows, wrapping at both ends. */
export function moveHighlight(index: number, delta: number, length: number): number {
  if (length <= 0) return 0;
  return (((index + delta) % length) + length) % length;
}

const pad = (n: number) => String(n).padStart(2, '0');

/**
 * A message time: "HH:MM" today, the word for yesterday and the time on the previous calendar day,
 * else "MM/DD HH:MM". Calendar days are those of the local time zone.
 */
export function formatGroupTime(timestamp: number, now: number, yesterdayWord: string): string {
  const d = new Date(timestamp);
  const time = `${pad(d.getHours())}:${pad(d.getMinutes())}`;
  const today = new Date(now);
  const sameDay = (a: Date, b: Date) =>
    a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
  if (sameDay(d, today)) return time;
  const yesterday = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 1);
  if (sameDay(d, yesterday)) return `${yesterdayWord} ${time}`;
  return `${pad(d.getMonth() + 1)}/${pad(d.getDate())} ${time}`;
}

/** Maps an office desk's chat target to the roster member it stands for. */
export function memberForChatTarget(target: string, members: TeamMember[]): TeamMember | undefined {
  const aliases: Record<string, string> = { dispatcher: 'ling', researcher: 'hermes', lightning: 'flash', hei: 'hermes' };
  const id = aliases[target] ?? target;
  return members.find((m) => m.id === id && m.id !== 'boss');
}

/** True for member colours too pale to read as text on a light surface (the user's own grey-white). */
export function isPaleColour(hex: string): boolean {
  const m = /^#?([0-9a-f]{6})$/i.exec(hex.trim());
  if (!m) return false;
  const n = parseInt(m[1], 16);
  const [r, g, b] = [(n >> 16) & 255, (n >> 8) & 255, n & 255];
  return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255 > 0.8;
}
