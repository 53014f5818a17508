#pragma once
// The routing mode ("local" or "gateway") and the gateway address and token as the chat client
// reads them.
#include <optional>
#include <string>

namespace orvalis {

class LocalStore;
class SecretStore;

class ConnectionMode {
public:
    static constexpr const char* kModeKey = "orvalis_connect_mode";
    static constexpr const char* kUrlKey = "orvalis_gateway_url";
    static constexpr const char* kAccessTokenKey = "orvalis_gateway_access_token";
    static constexpr const char* kDefaultGatewayUrl = "http://127.0.0.1:8000";

    // Reads the routing mode once: exactly "gateway" gives gateway mode, anything else local.
    explicit ConnectionMode(LocalStore& store);

    std::string getConnectMode() const { return m_mode; }
    bool isGateway() const { return m_mode == "gateway"; }
    // Sets the routing mode and writes it; values other than "gateway" mean "local".
    void setConnectMode(const std::string& mode);
    // Read at each call: the stored address without trailing "/", or the loopback default.
    std::string readGatewayUrl() const;
    std::optional<std::string> readGatewayAccessToken() const;
    // Tokens are secrets: read through the SecretStore once one is set.
    void setSecretStore(SecretStore* secrets) { m_secrets = secrets; }

private:
    LocalStore& m_store;
    std::string m_mode;
    SecretStore* m_secrets = nullptr;
};

} // namespace orvalis
