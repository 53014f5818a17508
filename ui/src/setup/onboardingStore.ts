import { defineStore } from 'pinia';
import { ref } from 'vue';
import { useBridge } from '../bridge';
import { useAppStore } from '../shell/stores/app';

export type OnboardingStep = 'welcome' | 'detection' | 'profile' | 'installation' | 'complete';
export const STEPS: OnboardingStep[] = ['welcome', 'detection', 'profile', 'installation', 'complete'];

export const useOnboardingStore = defineStore('onboarding', () => {
  const currentStep = ref<OnboardingStep>('welcome');
  const skipped = ref(false);

  function goToStep(step: OnboardingStep) {
    currentStep.value = step;
  }

  /** The C++ side writes both flags and the defaults; the guard reads the mirrored flag. */
  async function skipAll() {
    await useBridge().call('onboarding.skipAll', {});
    skipped.value = true;
    useAppStore().onboardingCompleted = true;
  }

  return { currentStep, skipped, goToStep, skipAll };
});
