// What the shell keeps between runs: theme, roles, onboarding flags and defaults, the API key.
#include "core/LocalStore.h"
#include "model/ApiKeyStore.h"
#include "setup/OnboardingState.h"
#include "shell/ShellSettings.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvalis;

namespace {

class ShellStateTest : public ::testing::Test {
protected:
    // Each test gets a fresh store file inside its own temporary directory, so no stored key leaks
    // from one test into another.
    void SetUp() override { store = std::move(LocalStore::open(dir.filePath("store.db")).value()); }
    QTemporaryDir dir;
    std::unique_ptr<LocalStore> store;
};

TEST_F(ShellStateTest, ThemeDefaultsToSystemAndKeepsWhateverWasStored)
{
    ShellSettings shell(*store);
    // Nothing is stored under the theme key yet, so the getter falls back to "system".
    EXPECT_EQ(shell.themeMode(), "system");
    shell.setThemeMode("dark");
    EXPECT_EQ(store->get("orvalis-theme"), "dark");
    // A value written straight to the store, even one the setter was never given, is read back
    // unchanged, so the getter does no checking.
    store->set("orvalis-theme", "sepia");
    EXPECT_EQ(shell.themeMode(), "sepia");
}

TEST_F(ShellStateTest, AgentRolesTolerateBrokenTextAndSaveTheWholeMap)
{
    ShellSettings shell(*store);
    // A parse error, an array, a bare string and JSON null must each come back as an empty object,
    // not as an error.
    for (const char* broken : {"{oops", "[1,2]", "\"text\"", "null"}) {
        store->set("orvalis-agent-roles", broken);
        EXPECT_EQ(shell.loadAgentRoles(), Json::object()) << broken;
    }
    store->set("orvalis-agent-roles", R"({"cc":"架构师","bad":3})");
    // Only string values survive loading: "bad" maps to a number and is dropped.
    EXPECT_EQ(shell.loadAgentRoles(), (Json{{"cc", "架构师"}}));
    shell.saveAgentRole("hermes", "研究员");
    // Saving adds to the loaded map and rewrites the whole key, so the dropped non-string entry
    // does not come back.
    EXPECT_EQ(*parseJson(*store->get("orvalis-agent-roles")), (Json{{"cc", "架构师"}, {"hermes", "研究员"}}));
}

TEST_F(ShellStateTest, SkippingOnboardingWritesFlagsAndOnlyMissingDefaults)
{
    OnboardingState onboarding(*store);
    // Only the exact text "true" counts: other casing, extra whitespace and the empty string are
    // all rejected.
    for (const char* notTrue : {"TRUE", "yes", " true", ""}) {
        store->set("orvalis-onboarding-completed", notTrue);
        EXPECT_FALSE(onboarding.isCompleted()) << notTrue;
    }
    store->remove("orvalis-onboarding-completed");
    store->set("orvalis-model-config", R"({"configured":true,"provider":"openai","model":"gpt"})");
    // Set to "false" to show that skipping writes this flag as "true" whatever was stored before.
    store->set("orvalis-docker-checked", "false");

    onboarding.skipAll();
    EXPECT_TRUE(onboarding.isCompleted());
    EXPECT_EQ(store->get("orvalis-onboarding-skipped"), "true");
    EXPECT_EQ(*parseJson(*store->get("orvalis-safety-config")),
              (Json{{"configured", true}, {"level", "standard"}, {"fileAccess", "project"}, {"networkAccess", "api"}}));
    EXPECT_EQ(store->get("orvalis-autotasks-completed"), "true");
    EXPECT_EQ(store->get("orvalis-model-config"), R"({"configured":true,"provider":"openai","model":"gpt"})")
        << "an existing model configuration is never overwritten";
    // Flags are overwritten, unlike defaults such as the model configuration, which are written
    // only when missing.
    EXPECT_EQ(store->get("orvalis-docker-checked"), "true");
}

TEST_F(ShellStateTest, ApiKeyIsStoredTrimmedOnlyWhenItHasTwentyCharacters)
{
    ApiKeyStore key(*store);
    EXPECT_FALSE(key.save("1234567890123456789")); // 19
    EXPECT_FALSE(key.present());
    // Trimming happens before the length check: the surrounding spaces do not count toward the
    // twenty.
    EXPECT_FALSE(key.save("       abcdef        ")); // 21 with spaces, 6 without
    // After trimming, "sk-" plus twenty letters is 23 characters, which is at least twenty, so it
    // is saved.
    EXPECT_TRUE(key.save("  sk-abcdefghijklmnopqrst \n"));
    EXPECT_EQ(key.read(), "sk-abcdefghijklmnopqrst");
    key.remove();
    // The key lives under its own store entry, and removing it leaves that entry absent rather
    // than empty.
    EXPECT_FALSE(store->get("orvalis_api_key"));
}

} // namespace
