/*
 * Keeps the API key in the secret store when one was given and in the local store otherwise. Read,
 * save and remove all choose by whether m_secrets is set, so they use the same place.
 */
#include "model/ApiKeyStore.h"

#include "core/LocalStore.h"
#include "model/ChatClient.h"
#include "safety/SecretStore.h"

#include <QString>

namespace orvalis {

std::string trimText(const std::string& text)
{
    // QString::trimmed covers Unicode white space, like the interface's own trim.
    return QString::fromStdString(text).trimmed().toStdString();
}

std::optional<std::string> ApiKeyStore::read() const
{
    return m_secrets ? m_secrets->get(kKey) : m_store.get(kKey);
}

bool ApiKeyStore::save(const std::string& candidate)
{
    // isValidApiKey trims the candidate itself before counting. The value stored is trimmed here
    // as well, so surrounding spaces never reach storage.
    if (!isValidApiKey(candidate))
        return false;
    if (m_secrets)
        m_secrets->set(kKey, trimText(candidate));
    else
        m_store.set(kKey, trimText(candidate));
    return true;
}

void ApiKeyStore::remove()
{
    if (m_secrets)
        m_secrets->remove(kKey);
    else
        m_store.remove(kKey);
}

} // namespace orvalis
