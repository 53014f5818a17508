/*
 * Keeps the onboarding flags in the local store. Skipping and completing both end in finish(),
 * which sets the completion flag and then fills in the safety, autotask, model and docker-check
 * defaults.
 */
#include "setup/OnboardingState.h"

#include "core/LocalStore.h"

namespace orvalis {

bool OnboardingState::isCompleted() const
{
    return m_store.get(kCompletedKey) == std::optional<std::string>("true");
}

void OnboardingState::skipAll()
{
    m_store.set(kSkippedKey, "true");
    finish();
}

void OnboardingState::completeOnboarding()
{
    finish();
}

void OnboardingState::finish()
{
    m_store.set(kCompletedKey, "true");
    const auto setIfAbsent = [this](const char* key, const char* value) {
        if (!m_store.contains(key))
            m_store.set(key, value);
    };
    setIfAbsent("orvalis-safety-config",
                R"({"configured":true,"level":"standard","fileAccess":"project","networkAccess":"api"})");
    setIfAbsent("orvalis-autotasks-completed", "true");
    setIfAbsent("orvalis-model-config", R"({"configured":true,"provider":"deepseek","model":"deepseek-chat"})");
    // Unlike the keys above, any stored value other than "true" is overwritten, so this key always
    // ends as "true".
    if (m_store.get("orvalis-docker-checked") != std::optional<std::string>("true"))
        m_store.set("orvalis-docker-checked", "true");
}

} // namespace orvalis
