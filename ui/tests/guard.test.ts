import { describe, expect, it } from 'vitest';
import { guardDecision } from '../src/shell/guard';

describe('navigation guard', () => {
  it.each([
    // target, current, completed, decision
    ['/settings', '/office', false, '/onboarding'],
    ['/office', '/', false, '/onboarding'],
    ['/unknown-page', '/office', false, '/onboarding'],
    ['/onboarding', '/office', false, true],
    ['/onboarding', '/', false, true],
    ['/chat', '/chat', false, true], // only the query differs, e.g. ?agent=cc
    ['/settings', '/office', true, true],
    ['/onboarding', '/office', true, true],
    ['/chat/legacy', '/settings', true, true],
  ] as const)('%s from %s (completed=%s) → %s', (target, current, completed, expected) => {
    expect(guardDecision(target, current, completed)).toBe(expected);
  });
});
