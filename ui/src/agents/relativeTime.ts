import { t } from '../i18n';

/** "刚刚" under a minute, else whole minutes; the chat never switches to hours or days. */
export function relativeTime(timestamp: number, now: number): string {
  const elapsed = now - timestamp;
  if (elapsed < 60_000) return t('chat.justNow');
  return t('chat.minutesAgo', { n: Math.floor(elapsed / 60_000) });
}
