#pragma once
// The user's provider API key (`orvalis_api_key`): present or absent, read at every send.
#include <optional>
#include <string>

namespace orvalis {

class LocalStore;

class ApiKeyStore {
public:
    static constexpr const char* kKey = "orvalis_api_key";

    explicit ApiKeyStore(LocalStore& store) : m_store(store) {}

    std::optional<std::string> read() const;
    bool present() const { return read().has_value(); }
    // Stores the trimmed candidate when isValidApiKey accepts it; false (nothing stored) otherwise.
    bool save(const std::string& candidate);
    void remove();

private:
    LocalStore& m_store;
};

// Trims white space the way the interface does (ASCII and Unicode spaces, line breaks).
std::string trimText(const std::string& text);

} // namespace orvalis
