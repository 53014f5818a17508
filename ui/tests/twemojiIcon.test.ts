import { describe, expect, it } from 'vitest';
import { mount } from '@vue/test-utils';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import TwemojiIcon from '../src/components/TwemojiIcon.vue';
import { ICONS, ICON_NAMES } from '../src/components/icons';

const NAMES = `back bell book brain building_construction calendar chart check clipboard clock cloud computer
cross_mark crown dna down download electric_plug envelope fire folder forward gear globe green_circle hourglass
information key light lightning link lock mag memo minus moon office page pencil play plus red_circle robot
rocket shield sparkles speech_balloon star stop sun tada target trash unlock up upload user warning whale
white_check_mark x yellow_circle`.split(/\s+/);

describe('icon set', () => {
  it('holds exactly the 62 names, each with a square 36×36 picture from the package', () => {
    expect([...ICON_NAMES].sort()).toEqual([...NAMES].sort());
    expect(NAMES).toHaveLength(62);
    const source = readFileSync(resolve(__dirname, '../src/components/icons.ts'), 'utf8');
    for (const [, file] of source.matchAll(/'@twemoji\/svg\/([0-9a-f-]+\.svg)\?url'/g)) {
      const svg = readFileSync(resolve(__dirname, '../node_modules/@twemoji/svg', file), 'utf8');
      expect(svg, file).toContain('viewBox="0 0 36 36"');
    }
  });

  it('gives every name but "x" its emoji as fallback, with the irregular ones as specified', () => {
    expect(ICONS.x.fallback).toBeUndefined();
    for (const name of NAMES.filter((n) => n !== 'x')) expect(ICONS[name].fallback, name).toBeTruthy();
    expect(ICONS.hourglass.fallback).toBe('🕰️');
    expect(ICONS.gear.fallback).toBe('⚙️');
    expect(ICONS.information.fallback).toBe('ℹ️');
    expect(ICONS.mag.fallback).toBe('🔍');
    expect(ICONS.user.fallback).toBe('👤');
  });
});

describe('TwemojiIcon', () => {
  it.each([
    ['sm', 14],
    ['md', 18],
    ['lg', 24],
    ['xl', 32],
  ] as const)('draws the picture at size %s as a %i px square', (size, px) => {
    const w = mount(TwemojiIcon, { props: { name: 'x', size } });
    const img = w.get('img');
    expect(img.attributes('style')).toContain(`width: ${px}px`);
    expect(img.attributes('style')).toContain(`height: ${px}px`);
    expect(img.attributes('src')).toBeTruthy();
  });

  it('uses the title as tooltip, else the name', () => {
    expect(mount(TwemojiIcon, { props: { name: 'crown' } }).get('img').attributes('title')).toBe('crown');
    expect(mount(TwemojiIcon, { props: { name: 'crown', title: '阿塔' } }).get('img').attributes('title')).toBe('阿塔');
  });

  it('draws the replacement character for an unknown name, and the fallback when the picture fails', async () => {
    const unknown = mount(TwemojiIcon, { props: { name: 'no_such_icon' } });
    expect(unknown.find('img').exists()).toBe(false);
    expect(unknown.text()).toBe('\uFFFD');

    const broken = mount(TwemojiIcon, { props: { name: 'gear' } });
    await broken.get('img').trigger('error');
    expect(broken.text()).toBe('⚙️');
    const brokenX = mount(TwemojiIcon, { props: { name: 'x' } });
    await brokenX.get('img').trigger('error');
    expect(brokenX.text()).toBe('\uFFFD');
  });
});
