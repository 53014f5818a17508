import { describe, expect, it } from 'vitest';
import { NAV_ITEMS, isNavActive, type NavId } from '../src/shell/navItems';

function activeOn(path: string): NavId[] {
  return NAV_ITEMS.filter((item) => isNavActive(item.id, path)).map((item) => item.id);
}

describe('side bar active rules', () => {
  it('keeps the eight items in order', () => {
    expect(NAV_ITEMS.map((i) => [i.id, i.to])).toEqual([
      ['home', '/office'],
      ['chat', '/chat'],
      ['agents', '/agents'],
      ['skills', '/skills'],
      ['plugins', '/plugins'],
      ['tasks', '/tasks'],
      ['knowledge', '/settings'],
      ['settings', '/settings'],
    ]);
  });

  it.each([
    ['/office', ['home']],
    ['/office/desk', []],
    ['/chat', ['chat']],
    ['/chat/legacy', ['chat']],
    ['/agents', ['agents']],
    ['/agents/create', ['agents']],
    ['/skills', ['skills']],
    ['/skills/x', []],
    ['/plugins', ['plugins']],
    ['/tasks', ['tasks']],
    ['/settings', ['knowledge', 'settings']],
    ['/model-config', ['knowledge', 'settings']],
    ['/safety-guide', ['knowledge', 'settings']],
    ['/docker-guide', ['knowledge', 'settings']],
    ['/profile', []],
    ['/nowhere', []],
  ] as const)('%s activates %j', (path, expected) => {
    expect(activeOn(path)).toEqual(expected);
  });
});
