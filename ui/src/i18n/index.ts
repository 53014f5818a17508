import { ref, type Ref } from 'vue';
import zhCN from './zh-CN.json';
import en from './en.json';

export type Language = 'zh-CN' | 'en';
export type CatalogueTree = { [key: string]: string | CatalogueTree };
export type Translate = (key: string, values?: Record<string, string | number>) => string;

function lookup(tree: CatalogueTree, key: string): string | undefined {
  let node: string | CatalogueTree | undefined = tree;
  for (const part of key.split('.')) {
    if (node === undefined || typeof node === 'string') return undefined;
    node = node[part];
  }
  return typeof node === 'string' ? node : undefined;
}

/**
 * Text of a dotted key in the current language, else English, else the key itself.
 * Only `{name}` is special: "@", "|" and every other character are shown as written;
 * a placeholder without a value is left empty.
 */
export function createTranslator(catalogues: Record<Language, CatalogueTree>, language: Ref<Language>): Translate {
  return (key, values = {}) => {
    const text = lookup(catalogues[language.value], key) ?? lookup(catalogues.en, key) ?? key;
    return text.replace(/\{(\w+)\}/g, (_, name: string) => (name in values ? String(values[name]) : ''));
  };
}

const catalogues: Record<Language, CatalogueTree> = { 'zh-CN': zhCN as CatalogueTree, en: en as CatalogueTree };

/** Chinese at every start; the choice is deliberately not stored. */
export const currentLanguage = ref<Language>('zh-CN');

export function setLanguage(lang: Language): void {
  currentLanguage.value = lang;
}

export const t: Translate = createTranslator(catalogues, currentLanguage);

/** Every leaf key of a catalogue, for checks that both languages agree. */
export function catalogueKeys(lang: Language): string[] {
  const out: string[] = [];
  const walk = (node: CatalogueTree, prefix: string) => {
    for (const [k, v] of Object.entries(node)) {
      const path = prefix ? `${prefix}.${k}` : k;
      if (typeof v === 'string') out.push(path);
      else walk(v, path);
    }
  };
  walk(catalogues[lang], '');
  return out.sort();
}
