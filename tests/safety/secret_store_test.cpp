// Secrets: the store fallback (file modes, read back, never logged) and the move into a
// credential store. No system secret service runs here, so the credential store is an in-memory
// stand-in for the migration and failure paths; the real QtKeychain backend is only probed.
#include "core/Clock.h"
#include "core/LocalStore.h"
#include "host/DataDir.h"
#include "model/ApiKeyStore.h"
#include "safety/SecretStore.h"
#include "setup/Logger.h"
#include "shell/AppServices.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace orvalis;

namespace {

// The log checks search for the whole value and also for a fragment of it, so a partly masked copy
// still fails.
const std::string kKey = "sk-0123456789abcdefABCDEF0123456789";

// A CredentialBackend over a map owned by the caller. A test can inspect that map and hand it to a
// second backend to act as a later start. answers drives probe(), and writesFail makes write()
// fail.
class MemoryCredentials final : public CredentialBackend {
public:
    // Not owned: the map must outlive every backend built on it.
    std::map<std::string, std::string>* values;
    bool answers = true;
    bool writesFail = false;
    explicit MemoryCredentials(std::map<std::string, std::string>* v) : values(v) {}
    bool probe() override { return answers; }
    Result<std::optional<std::string>> read(const std::string& name) override
    {
        auto it = values->find(name);
        // A missing name is a successful read of an empty optional, not an error.
        return it == values->end() ? std::optional<std::string>() : std::optional<std::string>(it->second);
    }
    Result<Unit> write(const std::string& name, const std::string& value) override
    {
        // Leaves the map unchanged and returns an error, which drives SecretStore's failure path.
        if (writesFail)
            return ErrorValue::plain("locked");
        (*values)[name] = value;
        return Unit{};
    }
    Result<Unit> remove(const std::string& name) override
    {
        values->erase(name);
        return Unit{};
    }
};

// Keeps only the permission bits, for example 0600. It returns -1 when stat fails, so a missing
// file fails the comparison instead of matching.
int modeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

// Joins the text of every .log file directly in the folder, so one search covers the day file and
// any continuation files.
QByteArray allLogText(const QString& logs)
{
    QByteArray text;
    QDirIterator it(logs, {"*.log"}, QDir::Files);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            text += file.readAll();
    }
    return text;
}

} // namespace

// Starts the whole application twice on one data directory where no credential backend answers, so
// secrets fall back to the local store.
TEST(SecretStore, FallbackKeepsTheKeyInTheProtectedStoreAndNeverLogsIt)
{
    QTemporaryDir root;
    const QString dataDir = prepareDataDir(root.filePath("data")).value();
    AppOptions options;
    options.dataDir = dataDir;
    options.consoleLog = false;
    QElapsedTimer started;
    started.start();
    {
        auto app = std::move(AppServices::create(options).value());
        EXPECT_FALSE(app->secrets().usesCredentialStore()); // nothing answers here
        ApiKeyStore keys(app->store(), &app->secrets());
        // Spaces around the key are trimmed when it is saved, so read() returns the bare key.
        ASSERT_TRUE(keys.save("  " + kKey + "  "));
        EXPECT_EQ(keys.read(), kKey);
        // Puts the key in the message, in a meta field and in a Bearer header value, covering each
        // place masking has to reach.
        Logger("model").info("saving key " + kKey, Json{{"apiKey", kKey}, {"header", "Bearer " + kKey}});
        // Flushes inside the scope so the records are on disk before the application is torn down.
        app->logs().flush();
    }
    // The data directory must be owner-only (0700) and the database 0600. The -wal file is checked
    // only when it exists.
    EXPECT_EQ(modeOf(dataDir), 0700);
    EXPECT_EQ(modeOf(dataDir + "/store.db"), 0600);
    if (QFile::exists(dataDir + "/store.db-wal"))
        EXPECT_EQ(modeOf(dataDir + "/store.db-wal"), 0600);
    {
        auto app = std::move(AppServices::create(options).value());
        ApiKeyStore keys(app->store(), &app->secrets());
        EXPECT_EQ(keys.read(), kKey); // read back after a restart
        keys.remove();
        EXPECT_FALSE(keys.present());
        app->logs().flush();
    }
    const QByteArray logs = allLogText(dataDir + "/logs");
    EXPECT_FALSE(logs.contains(QByteArray::fromStdString(kKey)));
    EXPECT_FALSE(logs.contains("0123456789abcdef"));
    // Each of the two starts warns exactly once that no credential store answered.
    EXPECT_EQ(logs.count("No system credential store"), 2); // one warning per start
}

// Clear values already in the store when load() runs are moved into the backend and deleted from
// the store.
TEST(SecretStore, ClearTextValuesMoveIntoTheCredentialStore)
{
    QTemporaryDir root;
    auto store = std::move(LocalStore::open(root.filePath("store.db")).value());
    store->set("orvalis_api_key", kKey);
    store->set("orvalis_gateway_access_token", "access-1");
    std::map<std::string, std::string> vault;
    SecretStore secrets(*store, std::make_unique<MemoryCredentials>(&vault));
    secrets.load();
    ASSERT_TRUE(secrets.usesCredentialStore());
    EXPECT_FALSE(store->get("orvalis_api_key"));
    EXPECT_FALSE(store->get("orvalis_gateway_access_token"));
    EXPECT_EQ(vault["orvalis_api_key"], kKey);

    ApiKeyStore keys(*store, &secrets);
    EXPECT_EQ(keys.read(), kKey);
    // Once the backend is in use, saving writes only to the backend; the store gets no clear copy
    // back.
    ASSERT_TRUE(keys.save("sk-ffffffffffffffffffffffff"));
    EXPECT_EQ(vault["orvalis_api_key"], "sk-ffffffffffffffffffffffff");
    EXPECT_FALSE(store->get("orvalis_api_key"));
    keys.remove();
    EXPECT_FALSE(keys.present());
    EXPECT_EQ(vault.count("orvalis_api_key"), 0u);

    // A later start reads from the credential store.
    vault["orvalis_api_key"] = kKey;
    SecretStore again(*store, std::make_unique<MemoryCredentials>(&vault));
    again.load();
    EXPECT_EQ(again.get("orvalis_api_key"), kKey);
    EXPECT_EQ(again.get("orvalis_gateway_access_token"), "access-1");
}

// When a write fails, SecretStore stops using the backend but keeps every value, including ones it
// had only read from the backend.
TEST(SecretStore, AFailingCredentialStoreLosesNothing)
{
    QTemporaryDir root;
    auto store = std::move(LocalStore::open(root.filePath("store.db")).value());
    std::map<std::string, std::string> vault{{"orvalis_gateway_access_token", "tok"}};
    auto backend = std::make_unique<MemoryCredentials>(&vault);
    // A raw pointer is kept so writesFail can be flipped after SecretStore owns the backend; it
    // stays valid while secrets lives.
    auto* raw = backend.get();
    SecretStore secrets(*store, std::move(backend));
    secrets.load();
    raw->writesFail = true;
    secrets.set("orvalis_api_key", kKey);
    EXPECT_FALSE(secrets.usesCredentialStore());
    EXPECT_EQ(secrets.get("orvalis_api_key"), kKey);
    EXPECT_EQ(secrets.get("orvalis_gateway_access_token"), "tok"); // carried over, not dropped

    // A store that holds a clear value the credential store cannot take keeps it there.
    store->set("orvalis_api_key", kKey);
    auto failing = std::make_unique<MemoryCredentials>(&vault);
    failing->writesFail = true;
    SecretStore migrating(*store, std::move(failing));
    migrating.load();
    EXPECT_FALSE(migrating.usesCredentialStore());
    EXPECT_EQ(store->get("orvalis_api_key"), kKey);
}

TEST(SecretStore, TheSystemProbeAnswersQuicklyWithoutASecretService)
{
    RealClock clock;
    // The backend is built with a 1500 time-out argument, and the probe is expected to give up
    // well within the 5000 ms bound.
    auto backend = makeKeychainBackend(clock, 1500);
    QElapsedTimer timer;
    timer.start();
    const bool answers = backend->probe();
    // Where a real credential store answers, the timing says nothing about the failing path, so
    // the test is skipped.
    if (answers)
        GTEST_SKIP() << "a credential store answers on this machine";
    EXPECT_LT(timer.elapsed(), 5000); // bounded by the probe's own time-out, not D-Bus's 25 s
}
