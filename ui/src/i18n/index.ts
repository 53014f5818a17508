import { ref } from 'vue';
import zhCN from './zh-CN.json';
import en from './en.json';

export type Language = 'zh-CN' | 'en';
type Tree = { [key: string]: string | Tree };

const catalogues: Record<Language, Tree> = { 'zh-CN': zhCN as Tree, en: en as Tree };

/** Chinese at every start; the choice is deliberately not stored. */
export const currentLanguage = ref<Language>('zh-CN');

export function setLanguage(lang: Language): void {
  currentLanguage.value = lang;
}

function lookup(tree: Tree, key: string): string | undefined {
  let node: string | Tree | undefined = tree;
  for (const part of key.split('.')) {
    if (node === undefined || typeof node === 'string') return undefined;
    node = node[part];
  }
  return typeof node === 'string' ? node : undefined;
}

/**
 * Text of a dotted key in the current language, else English, else the key itself.
 * Only `{name}` is special: "@", "|" and every other character are shown as written.
 */
export function t(key: string, values: Record<string, string | number> = {}): string {
  const text = lookup(catalogues[currentLanguage.value], key) ?? lookup(catalogues.en, key) ?? key;
  return text.replace(/\{(\w+)\}/g, (_, name: string) => (name in values ? String(values[name]) : ''));
}

/** Every leaf key of a catalogue tree, for checks that both languages agree. */
export function catalogueKeys(lang: Language): string[] {
  const out: string[] = [];
  const walk = (node: Tree, prefix: string) => {
    for (const [k, v] of Object.entries(node)) {
      const path = prefix ? `${prefix}.${k}` : k;
      if (typeof v === 'string') out.push(path);
      else walk(v, path);
    }
  };
  walk(catalogues[lang], '');
  return out.sort();
}
