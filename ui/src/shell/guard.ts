/**
 * Route guard decision: true allows the navigation, a path redirects there.
 * New users are held on onboarding until the completion flag is set.
 */
export function guardDecision(targetPath: string, currentPath: string, onboardingCompleted: boolean): true | string {
  if (targetPath === currentPath) return true;
  if (onboardingCompleted) return true;
  if (targetPath !== '/onboarding') return '/onboarding';
  return true;
}
