#pragma once
// Whether the user finished (or skipped) onboarding, and the defaults written when they do.
namespace orvalis {

class LocalStore;

class OnboardingState {
public:
    static constexpr const char* kCompletedKey = "orvalis-onboarding-completed";
    static constexpr const char* kSkippedKey = "orvalis-onboarding-skipped";

    explicit OnboardingState(LocalStore& store) : m_store(store) {}

    // Only the exact text "true" counts.
    bool isCompleted() const;
    void skipAll();
    void completeOnboarding();

private:
    // Marks completion, then stores the defaults without overwriting what the user already has.
    void finish();

    LocalStore& m_store;
};

} // namespace orvalis
