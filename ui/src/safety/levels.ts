// The four levels and the two rule lists as the guide and the security section draw them.
import type { FileAccessRule, NetworkAccessRule, SafetyLevel } from '../bridge';

/** Icons by their name in the shared icon set (🟢 🟡 🔴 ⚙️). */
export const LEVEL_CARDS: ReadonlyArray<{ level: SafetyLevel; icon: string }> = [
  { level: 'basic', icon: 'green_circle' },
  { level: 'standard', icon: 'yellow_circle' },
  { level: 'strict', icon: 'red_circle' },
  { level: 'custom', icon: 'gear' },
];

export const FILE_OPTIONS: ReadonlyArray<{ value: FileAccessRule; labelKey: string }> = [
  { value: 'all', labelKey: 'safety.custom.fileAccessAll' },
  { value: 'project', labelKey: 'safety.custom.fileAccessProject' },
  { value: 'app', labelKey: 'safety.custom.fileAccessApp' },
];

export const NETWORK_OPTIONS: ReadonlyArray<{ value: NetworkAccessRule; labelKey: string }> = [
  { value: 'all', labelKey: 'safety.custom.networkAccessAll' },
  { value: 'api', labelKey: 'safety.custom.networkAccessApi' },
  { value: 'local', labelKey: 'safety.custom.networkAccessLocal' },
];

export function isKnownLevel(level: unknown): level is SafetyLevel {
  return level === 'basic' || level === 'standard' || level === 'strict' || level === 'custom';
}
