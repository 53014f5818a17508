#pragma once
// Secrets typed by the user (provider API key, gateway tokens): in the system's credential store
// when one answers, else in the local store (its database file is 0600 in a 0700 folder) with
// one warning in the log. Values found in the local store while a credential store answers are
// moved into it.
#include "core/Errors.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvalis {

class Clock;
class LocalStore;

class CredentialBackend {
public:
    virtual ~CredentialBackend() = default;
    // True when the store answers at all (an absent entry is an answer).
    virtual bool probe() = 0;
    virtual Result<std::optional<std::string>> read(const std::string& name) = 0;
    virtual Result<Unit> write(const std::string& name, const std::string& value) = 0;
    virtual Result<Unit> remove(const std::string& name) = 0;
};

// The system credential store through QtKeychain; each call waits at most `timeoutMs`.
std::unique_ptr<CredentialBackend> makeKeychainBackend(Clock& clock, int timeoutMs = 1500);

class SecretStore {
public:
    static const std::vector<std::string>& secretKeys();

    // `backend` may be null: the local store then keeps the secrets.
    SecretStore(LocalStore& store, std::unique_ptr<CredentialBackend> backend);

    // Probes the credential store once and moves clear-text values into it.
    void load();
    bool usesCredentialStore() const { return m_useBackend; }

    std::optional<std::string> get(const std::string& name) const;
    void set(const std::string& name, const std::string& value);
    void remove(const std::string& name);

private:
    void fallBack(const std::string& why);

    LocalStore& m_store;
    std::unique_ptr<CredentialBackend> m_backend;
    bool m_useBackend = false;
    bool m_warned = false;
    std::map<std::string, std::string> m_cache; // credential-store values read at load
};

} // namespace orvalis
