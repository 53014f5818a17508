// The safety policy: network guard edge cases, file roots, the store and invalidation.
#include "core/LocalStore.h"
#include "safety/ChosenFolders.h"
#include "safety/SafetyPolicy.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvalis;

namespace {

// Each test gets a fresh temporary root holding appdata, vault and outside folders, one store file
// under appdata, and a policy and a SafetyStore that both work on that same store. A write through
// either one therefore reaches the other.
struct PolicyFixture : ::testing::Test {
    QTemporaryDir root;
    ChosenFolders chosen;
    std::unique_ptr<LocalStore> store;
    std::unique_ptr<SafetyPolicy> policy;
    std::unique_ptr<SafetyStore> safety;
    // Counts the calls of the change callback handed to SafetyStore. Only a lower bound is
    // checked, because one call to rules() may fire it more than once.
    int changes = 0;

    void SetUp() override
    {
        // vault and outside are siblings under one root, so a path can escape the vault without
        // leaving the temporary root.
        for (const char* name : {"appdata", "vault", "outside"})
            QDir().mkpath(root.filePath(name));
        // value() on a failed open fails the test during set-up instead of leaving a null store
        // for later steps.
        store = std::move(LocalStore::open(root.filePath("appdata/store.db")).value());
        // appdata is given as the application directory, and chosen is passed in here. Later add
        // and remove calls on chosen change what the policy admits without building a new policy.
        policy = std::make_unique<SafetyPolicy>(*store, root.filePath("appdata"), chosen);
        // SafetyStore is given references to the store and the policy, so both must be built
        // before it.
        safety = std::make_unique<SafetyStore>(*store, *policy, [this](const SafetyConfig&) { ++changes; });
    }
    // Sets the file rule and the network rule together through SafetyStore. That also invalidates
    // the policy, so the next check sees the new rules.
    void rules(const std::string& file, const std::string& network)
    {
        safety->setCustomOptions(file, network);
    }
    std::string reasonFor(const std::string& url)
    {
        // An empty optional means the URL is admitted; otherwise it holds the refusal.
        auto refusal = policy->checkNetworkAccess(url);
        // Turns both outcomes into one string so a table can list them side by side, for example
        // "INVALID_URL" for "not a url" and "admitted" for an empty refusal.
        return refusal ? refusal->fields["reason"].get<std::string>() : "admitted";
    }
};

} // namespace

// The key is the lowercased host, plus the port only when it is not the scheme's default. IPv6
// hosts stay bracketed and in compressed form. Surrounding whitespace, backslashes used as slashes
// and user info are tolerated. Text with no scheme, no host, a space in the host or a port above
// 65535 gives nullopt.
TEST(UrlHostKey, ParsesLikeTheUrlStandard)
{
    const std::vector<std::pair<const char*, std::optional<std::string>>> cases = {
        {"https://api.deepseek.com/chat", "api.deepseek.com"},
        {"https://api.deepseek.com:443/chat", "api.deepseek.com"},
        {"HTTPS://API.DeepSeek.COM/x", "api.deepseek.com"},
        {"http://localhost:80/", "localhost"},
        {"http://localhost:8000", "localhost:8000"},
        {"https://localhost:80", "localhost:80"},
        {"http://[::1]:8000/", "[::1]:8000"},
        {"http://[::1]/", "[::1]"},
        {"http://[0:0:0:0:0:0:0:1]/", "[::1]"},
        {"  https://api.openai.com/v1 \n", "api.openai.com"},
        {"https:\\\\api.openai.com\\v1", "api.openai.com"},
        {"http://user:pw@127.0.0.1:8000/", "127.0.0.1:8000"},
        {"not a url", std::nullopt},
        {"", std::nullopt},
        {"https://", std::nullopt},
        {"//api.deepseek.com/x", std::nullopt},
        {"http://exa mple.com/", std::nullopt},
        {"http://host:99999/", std::nullopt},
    };
    // The URL is streamed into the failure message so a broken row names itself.
    for (const auto& [url, key] : cases)
        EXPECT_EQ(urlHostKey(url), key) << url;
}

TEST_F(PolicyFixture, NetworkGuardEdgeCases)
{
    struct Case {
        const char* network;
        const char* url;
        const char* outcome;
    };
    const std::vector<Case> cases = {
        {"api", "https://api.deepseek.com/chat/completions", "admitted"},
        {"api", "https://api.deepseek.com:443/chat/completions", "admitted"},
        {"api", "https://API.DEEPSEEK.COM/chat", "admitted"},
        {"api", "http://127.0.0.1:3000/v1", "NETWORK_DOMAIN_NOT_ALLOWED"},
        {"api", "http://localhost:8000/v1", "admitted"},
        {"api", "https://api.deepseek.com.evil.example/", "NETWORK_DOMAIN_NOT_ALLOWED"},
        {"api", "https://api.deepseek.com:8443/", "NETWORK_DOMAIN_NOT_ALLOWED"},
        {"api", "not a url", "INVALID_URL"},
        {"local", "http://localhost:8000/v1", "admitted"},
        {"local", "https://api.deepseek.com/chat", "NETWORK_NOT_LOCAL"},
        {"local", "http://[::1]:8000/", "NETWORK_NOT_LOCAL"},
        {"local", "http://[::1]/", "admitted"},
        {"local", "http://0.0.0.0:8000/", "admitted"},
        {"local", "https://127.0.0.1/", "admitted"},
        {"local", "http://127.0.0.1:3000/", "NETWORK_NOT_LOCAL"},
        {"local", "::1", "INVALID_URL"},
        {"all", "not a url", "admitted"}, // not even parsed
        {"all", "https://anything.example/", "admitted"},
    };
    // Each row sets its own network rule through SafetyStore, which invalidates the policy, so no
    // manual invalidate is needed between rows.
    for (const auto& c : cases) {
        rules("project", c.network);
        EXPECT_EQ(reasonFor(c.url), c.outcome) << c.network << " " << c.url;
    }
    // After the table, one refusal is checked in full: its error name, its message naming the
    // allowed host, and the resource field holding the URL exactly as passed in.
    rules("project", "api");
    const auto refusal = policy->checkNetworkAccess("http://127.0.0.1:3000/v1");
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->name, "SafetyDeniedError");
    EXPECT_EQ(refusal->message, "网络请求被安全策略拒绝: http://127.0.0.1:3000/v1 (仅允许 api.deepseek.com)");
    EXPECT_EQ(refusal->fields["resource"], "http://127.0.0.1:3000/v1");
    rules("project", "local");
    EXPECT_EQ(policy->checkNetworkAccess("https://api.deepseek.com/")->message,
              "网络请求被安全策略拒绝: https://api.deepseek.com/ (仅允许本地地址)");
    // Under "local", an unparseable URL gets the invalid-URL message rather than the local-only
    // one.
    EXPECT_EQ(policy->checkNetworkAccess("oops")->message, "无效的 URL: oops");
    // A rule value the guide never writes admits
    store->set(kSafetyConfigKey, R"({"networkAccess":"custom-thing"})");
    policy->invalidateSafetyPolicy();
    EXPECT_EQ(reasonFor("https://anything.example/"), "admitted");
}

// The file rule "app" admits only paths under the application directory, "project" also admits
// chosen vault folders, and "all" admits any path.
TEST_F(PolicyFixture, FileRootsPerRule)
{
    const QString app = root.filePath("appdata/logs/x.log");
    const QString inVault = root.filePath("vault/note.md");
    const QString outside = root.filePath("outside/secret.txt");
    // A symbolic link inside vault that points at outside. The linked path starts with the vault
    // prefix as text, so its refusal shows the check does not go by the written path alone.
    ASSERT_TRUE(QFile::link(root.filePath("outside"), root.filePath("vault/link")));
    const QString throughLink = root.filePath("vault/link/secret.txt");
    // Written with a vault prefix, but ".." makes it name a file in outside; it is refused like
    // the plain outside path.
    const QString dotdot = root.filePath("vault/../outside/secret.txt");
    // Registering vault as a chosen folder is what lets the "project" rule admit inVault.
    chosen.add(root.filePath("vault"), FolderKind::Vault);

    // checkFileAccess returns an empty optional when the path is allowed.
    const auto admitted = [&](const QString& path) { return !policy->checkFileAccess(path).has_value(); };
    rules("app", "api");
    EXPECT_TRUE(admitted(app));
    EXPECT_FALSE(admitted(inVault));
    EXPECT_EQ(policy->checkFileAccess(inVault)->fields["reason"], "PATH_OUTSIDE_APP");
    // The app-only message embeds the path exactly as given.
    EXPECT_EQ(policy->checkFileAccess(inVault)->message, "路径被安全策略拒绝: " + inVault.toStdString() + " (仅允许应用目录)");
    rules("project", "api");
    EXPECT_TRUE(admitted(app));
    EXPECT_TRUE(admitted(inVault));
    // Every escape route gets the same reason and a fixed message that carries no path: the
    // sibling folder, the link, the ".." path and a system file. The path appears only in the
    // resource field, unchanged.
    for (const QString& path : {outside, throughLink, dotdot, QStringLiteral("/etc/passwd")}) {
        auto refusal = policy->checkFileAccess(path);
        ASSERT_TRUE(refusal) << path.toStdString();
        EXPECT_EQ(refusal->fields["reason"], "PATH_OUTSIDE_PROJECT");
        EXPECT_EQ(refusal->message, "文件路径不在项目目录范围内（安全等级：project）");
        EXPECT_EQ(refusal->fields["resource"], path.toStdString());
    }
    // Removing the vault takes effect on the next check with no invalidate call in between.
    chosen.remove(root.filePath("vault"), FolderKind::Vault);
    EXPECT_FALSE(admitted(inVault));
    rules("all", "api");
    // Under "all", even the link target and a system file pass.
    for (const QString& path : {app, inVault, outside, throughLink, QStringLiteral("/etc/passwd")})
        EXPECT_TRUE(admitted(path)) << path.toStdString();
}

// readSafetyPolicy keeps a parsed record until invalidateSafetyPolicy is called. Results that came
// from defaults, because nothing was stored or the text did not parse, are not kept, so the next
// read goes back to the store.
TEST_F(PolicyFixture, KeptUntilInvalidatedAndStoreChangesInvalidate)
{
    // The defaults are level "standard", fileAccess "project", networkAccess "api" and configured
    // false, as the checks below confirm field by field.
    EXPECT_EQ(policy->readSafetyPolicy(), SafetyConfig{}); // nothing stored: defaults, not kept
    store->set(kSafetyConfigKey, R"({"level":"strict"})");
    // A stored record holding only the level reads with the default rules.
    const SafetyConfig strictOnly = policy->readSafetyPolicy();
    EXPECT_EQ(strictOnly.level, "strict");
    EXPECT_EQ(strictOnly.fileAccess, "project");
    EXPECT_EQ(strictOnly.networkAccess, "api");
    EXPECT_FALSE(strictOnly.configured);
    // Kept: a write behind the policy's back is not seen until invalidated.
    store->set(kSafetyConfigKey, R"({"networkAccess":"all"})");
    // The strict record is still kept, so the level stays "strict" and the new networkAccess is
    // not yet visible.
    EXPECT_EQ(policy->readSafetyPolicy().level, "strict");
    policy->invalidateSafetyPolicy();
    EXPECT_EQ(policy->readSafetyPolicy().networkAccess, "all");
    // Text that does not parse: defaults, and read again next time.
    store->set(kSafetyConfigKey, "{broken");
    policy->invalidateSafetyPolicy();
    EXPECT_EQ(policy->readSafetyPolicy(), SafetyConfig{});
    store->set(kSafetyConfigKey, R"({"networkAccess":"local","level":7,"configured":"yes"})");
    // The broken text was not kept, so this new record is read at once without invalidating.
    EXPECT_EQ(policy->readSafetyPolicy().networkAccess, "local");
    // Fields are taken one by one: the string networkAccess is used, while the numeric level falls
    // back to "standard".
    EXPECT_EQ(policy->readSafetyPolicy().level, "standard"); // a wrong type keeps the default

    // Every change of the store invalidates: the guard sees it at once.
    rules("project", "api");
    // Under project/api, example.com is refused, so the optional holds a value.
    EXPECT_TRUE(policy->checkNetworkAccess("https://example.com/"));
    safety->setLevel("basic");
    // Changing the level to "basic" rewrites the rules and invalidates the policy, so the same
    // host is admitted on the very next check.
    EXPECT_FALSE(policy->checkNetworkAccess("https://example.com/"));
    safety->setLevel("strict");
    // The strict preset uses local-only network, so even the API host is refused as not local.
    EXPECT_EQ(reasonFor("https://api.deepseek.com/"), "NETWORK_NOT_LOCAL");
    // The callback has fired at least once each for the rules change, "basic" and "strict".
    EXPECT_GE(changes, 3);
}

TEST_F(PolicyFixture, StoreOperations)
{
    safety->setLevel("standard");
    // Switching to "custom" keeps the rules of the previous level (project, api) and sets
    // configured. The fields are listed in the order level, fileAccess, networkAccess, configured.
    safety->setLevel("custom");
    EXPECT_EQ(safety->config(), (SafetyConfig{"custom", "project", "api", true}));
    // setCustomOptions followed by confirmCustom leaves the stored record with all four fields
    // under these exact key names.
    safety->setCustomOptions("all", "local");
    safety->confirmCustom();
    EXPECT_EQ(safety->config(), (SafetyConfig{"custom", "all", "local", true}));
    EXPECT_EQ(parseJson(*store->get(kSafetyConfigKey)).value(),
              Json::parse(R"({"level":"custom","fileAccess":"all","networkAccess":"local","configured":true})"));
    // The backup key ends up holding the same text as the live record.
    EXPECT_TRUE(safety->backupConfig());
    EXPECT_EQ(store->get(kSafetyConfigBackupKey), store->get(kSafetyConfigKey));
    safety->setLevel("strict");
    // The strict preset means app-only files and local-only network.
    EXPECT_EQ(safety->config(), (SafetyConfig{"strict", "app", "local", true}));
    // After a reset, both SafetyStore and the policy read the defaults, so the policy does not
    // keep returning the old custom record.
    safety->resetSafetyConfig();
    EXPECT_EQ(safety->config(), SafetyConfig{});
    EXPECT_EQ(policy->readSafetyPolicy(), SafetyConfig{});
    // A new store reads the stored record back.
    SafetyStore again(*store, *policy);
    EXPECT_EQ(again.config(), SafetyConfig{});
}
