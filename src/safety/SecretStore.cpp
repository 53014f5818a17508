/*
 * Keeps named secrets in the system credential store through QtKeychain, with the local store as
 * fallback. load probes the backend, moves any secrets still held in the local store into it, and
 * caches every value it reads. get then answers from that cache, while set and remove write
 * through to the backend. A failed probe, read or write switches the instance to the local store
 * for the rest of the run, and the warning for that is logged once.
 */
#include "safety/SecretStore.h"

#include "core/Clock.h"
#include "core/LocalStore.h"
#include "setup/Logger.h"

#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace orvalis {

namespace {

const char* const kService = "com.tarnwick.orvalis";

Logger& log()
{
    static Logger logger("SecretStore");
    return logger;
}

class KeychainBackend final : public CredentialBackend {
public:
    KeychainBackend(Clock& clock, int timeoutMs)
        : m_clock(clock)
        , m_timeout(timeoutMs)
    {
    }

    bool probe() override
    {
        // EntryNotFound counts as a successful read, so the probe entry need not exist; only a
        // failing or silent service makes the probe false.
        auto result = read("orvalis-credential-probe");
        return result.ok();
    }

    Result<std::optional<std::string>> read(const std::string& name) override
    {
        // run sets auto-delete, so the job deletes itself after it finishes and is not freed here.
        auto* job = new QKeychain::ReadPasswordJob(QString::fromLatin1(kService));
        job->setKey(QString::fromStdString(name));
        auto outcome = run(job);
        if (!outcome)
            return outcome.error();
        // An absent entry is a successful read with no value, not an error.
        if (outcome.value().error == QKeychain::EntryNotFound)
            return std::optional<std::string>();
        if (outcome.value().error != QKeychain::NoError)
            return ErrorValue{"SecretStoreError", outcome.value().message, "UNAVAILABLE", Json::object()};
        return std::optional<std::string>(outcome.value().value);
    }

    Result<Unit> write(const std::string& name, const std::string& value) override
    {
        auto* job = new QKeychain::WritePasswordJob(QString::fromLatin1(kService));
        job->setKey(QString::fromStdString(name));
        job->setTextData(QString::fromStdString(value));
        auto outcome = run(job);
        if (!outcome)
            return outcome.error();
        if (outcome.value().error != QKeychain::NoError)
            return ErrorValue{"SecretStoreError", outcome.value().message, "UNAVAILABLE", Json::object()};
        return Unit{};
    }

    Result<Unit> remove(const std::string& name) override
    {
        auto* job = new QKeychain::DeletePasswordJob(QString::fromLatin1(kService));
        job->setKey(QString::fromStdString(name));
        auto outcome = run(job);
        if (!outcome)
            return outcome.error();
        // Removing an entry that is already gone counts as success.
        if (outcome.value().error != QKeychain::NoError && outcome.value().error != QKeychain::EntryNotFound)
            return ErrorValue{"SecretStoreError", outcome.value().message, "UNAVAILABLE", Json::object()};
        return Unit{};
    }

private:
    struct Outcome {
        QKeychain::Error error = QKeychain::NoError;
        std::string message;
        std::string value;
    };

    // Waits for the job, but never longer than the time-out: a credential service that does not
    // answer must not hold up the start.
    Result<Outcome> run(QKeychain::Job* job)
    {
        struct State {
            QEventLoop loop;
            bool done = false;
            Outcome outcome;
        };
        // The state is shared with both callbacks, so a finish signal arriving after a time-out
        // writes into live state rather than a returned stack frame.
        auto state = std::make_shared<State>();
        job->setAutoDelete(true);
        QObject::connect(job, &QKeychain::Job::finished, [state](QKeychain::Job* finished) {
            state->done = true;
            state->outcome.error = finished->error();
            state->outcome.message = finished->errorString().toStdString();
            if (auto* reader = qobject_cast<QKeychain::ReadPasswordJob*>(finished))
                state->outcome.value = reader->textData().toStdString();
            state->loop.quit();
        });
        const TimerId timer = m_clock.singleShot(m_timeout, [state] { state->loop.quit(); });
        job->start();
        // A job that finishes inside start has already set done, and then no loop is entered.
        if (!state->done)
            state->loop.exec(QEventLoop::ExcludeUserInputEvents);
        // The timer is cancelled in both outcomes, so a finished wait leaves no pending time-out.
        m_clock.cancel(timer);
        if (!state->done)
            return ErrorValue{"SecretStoreError", "the credential store did not answer in time", "TIMEOUT", Json::object()};
        return state->outcome;
    }

    Clock& m_clock;
    int m_timeout;
};

} // namespace

std::unique_ptr<CredentialBackend> makeKeychainBackend(Clock& clock, int timeoutMs)
{
    return std::make_unique<KeychainBackend>(clock, timeoutMs);
}

const std::vector<std::string>& SecretStore::secretKeys()
{
    static const std::vector<std::string> keys{"orvalis_api_key", "orvalis_gateway_access_token",
                                               "orvalis_gateway_refresh_token"};
    return keys;
}

SecretStore::SecretStore(LocalStore& store, std::unique_ptr<CredentialBackend> backend)
    : m_store(store)
    , m_backend(std::move(backend))
{
}

void SecretStore::fallBack(const std::string& why)
{
    m_useBackend = false;
    if (m_warned)
        return;
    m_warned = true;
    log().warn("No system credential store (" + why + "); secrets stay in the local store, file mode 0600");
}

void SecretStore::load()
{
    m_cache.clear();
    if (!m_backend || !m_backend->probe()) {
        // fallBack clears m_useBackend, so get and set go to the local store from here on.
        fallBack(m_backend ? "it did not answer" : "none configured");
        return;
    }
    m_useBackend = true;
    for (const std::string& name : secretKeys()) {
        // A secret still in the local store wins over the backend's value and overwrites it there.
        if (auto clear = m_store.get(name)) {
            // Moved out of the database only once the credential store holds it.
            if (m_backend->write(name, *clear)) {
                m_store.remove(name);
                m_cache[name] = *clear;
                log().info("Moved a stored secret into the system credential store", Json{{"name", name}});
                continue;
            }
            // Returning ends the loop early; secrets not yet visited stay in the local store,
            // which get now reads.
            fallBack("writing failed");
            return;
        }
        auto value = m_backend->read(name);
        if (!value) {
            fallBack("reading failed");
            return;
        }
        // An absent secret gets no cache entry, so get returns nullopt for it.
        if (value.value())
            m_cache[name] = *value.value();
    }
}

std::optional<std::string> SecretStore::get(const std::string& name) const
{
    if (!m_useBackend)
        return m_store.get(name);
    auto it = m_cache.find(name);
    if (it == m_cache.end())
        return std::nullopt;
    return it->second;
}

void SecretStore::set(const std::string& name, const std::string& value)
{
    if (m_useBackend) {
        if (m_backend->write(name, value)) {
            m_cache[name] = value;
            return;
        }
        // Keep the value rather than lose it: the local store takes over for this run, with
        // everything read so far.
        for (const auto& [key, kept] : m_cache)
            m_store.set(key, kept);
        m_cache.clear();
        fallBack("writing failed");
    }
    // This line is also reached right after the fallback above, so the new value goes to the local
    // store too.
    m_store.set(name, value);
}

void SecretStore::remove(const std::string& name)
{
    if (m_useBackend) {
        m_cache.erase(name);
        // A failed backend removal is only logged; the cache entry is already gone, so get reports
        // the secret as absent for this run.
        if (!m_backend->remove(name))
            log().warn("Could not remove a secret from the system credential store", Json{{"name", name}});
    }
    m_store.remove(name); // a copy from before the move must not survive a "clear"
}

} // namespace orvalis
