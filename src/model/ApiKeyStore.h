#pragma once
// The user's provider API key (`orvalis_api_key`): present or absent, read at every send.
#include <optional>
#include <string>

namespace orvalis {

class LocalStore;
class SecretStore;

class ApiKeyStore {
public:
    static constexpr const char* kKey = "orvalis_api_key";

    // With a SecretStore the key lives wherever the secrets live (credential store or database).
    explicit ApiKeyStore(LocalStore& store, SecretStore* secrets = nullptr) : m_store(store), m_secrets(secrets) {}

    std::optional<std::string> read() const;
    bool present() const { return read().has_value(); }
    // Stores the trimmed candidate when isValidApiKey accepts it; false (nothing stored) otherwise.
    bool save(const std::string& candidate);
    void remove();

private:
    LocalStore& m_store;
    SecretStore* m_secrets;
};

// Trims white space the way the interface does (ASCII and Unicode spaces, line breaks).
std::string trimText(const std::string& text);

} // namespace orvalis
