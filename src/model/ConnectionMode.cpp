/*
 * Reads the routing mode once at construction and writes every change back to the LocalStore. The
 * gateway address and token are read fresh on each call.
 */
#include "model/ConnectionMode.h"

#include "core/LocalStore.h"
#include "safety/SecretStore.h"

namespace orvalis {

ConnectionMode::ConnectionMode(LocalStore& store)
    : m_store(store)
    , m_mode(store.get(kModeKey).value_or("") == "gateway" ? "gateway" : "local")
{
}

void ConnectionMode::setConnectMode(const std::string& mode)
{
    m_mode = mode == "gateway" ? "gateway" : "local";
    m_store.set(kModeKey, m_mode);
}

std::string ConnectionMode::readGatewayUrl() const
{
    std::string url = m_store.get(kUrlKey).value_or("");
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url.empty() ? std::string(kDefaultGatewayUrl) : url;
}

std::optional<std::string> ConnectionMode::readGatewayAccessToken() const
{
    // Once a SecretStore is set, the plain store is not consulted for the token.
    return m_secrets ? m_secrets->get(kAccessTokenKey) : m_store.get(kAccessTokenKey);
}

} // namespace orvalis
