// Presentation of log records and times in the settings view. Reading, filtering and the export
// text are the C++ side's; this module only draws what it gets.
import type { LogLevel } from '../bridge';

export const LOG_LEVELS: readonly LogLevel[] = ['DEBUG', 'INFO', 'WARN', 'ERROR', 'FATAL'];

/** The style a row gets; a level the list does not know is drawn as INFO. */
export function levelStyle(level: unknown): LogLevel {
  return typeof level === 'string' && (LOG_LEVELS as readonly string[]).includes(level) ? (level as LogLevel) : 'INFO';
}

/**
 * Month, day, hour, minute and second, two digits each, in the interface language's format.
 * A timestamp that is no date is shown as stored rather than as "Invalid Date".
 */
export function formatRowTime(timestamp: unknown, language: string): string {
  const date = new Date(typeof timestamp === 'string' || typeof timestamp === 'number' ? timestamp : NaN);
  if (Number.isNaN(date.getTime())) return String(timestamp ?? '');
  return date.toLocaleString(language === 'zh-CN' ? 'zh-CN' : 'en-US', {
    month: '2-digit',
    day: '2-digit',
    hour: '2-digit',
    minute: '2-digit',
    second: '2-digit',
  });
}

/** A time in the system's own date-and-time format (health card, device registration). */
export function formatSystemTime(value: unknown): string {
  const date = new Date(typeof value === 'string' || typeof value === 'number' ? value : NaN);
  return Number.isNaN(date.getTime()) ? String(value ?? '') : date.toLocaleString();
}
