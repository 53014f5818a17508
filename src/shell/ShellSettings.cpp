/*
 * Keeps the theme mode and per-agent role labels in the local store. The roles live as one JSON
 * object text, read leniently and rewritten whole on every save.
 */
#include "shell/ShellSettings.h"

#include "core/LocalStore.h"

namespace orvalis {

std::string ShellSettings::themeMode() const
{
    return m_store.get(kThemeKey).value_or("system");
}

void ShellSettings::setThemeMode(const std::string& mode)
{
    m_store.set(kThemeKey, mode);
}

Json ShellSettings::loadAgentRoles() const
{
    Json roles = Json::object();
    const auto text = m_store.get(kAgentRolesKey);
    if (!text)
        return roles;
    const auto parsed = parseJson(*text);
    if (!parsed || !parsed->is_object())
        return roles;
    // Non-string roles are dropped. Text that is unreadable or not an object yields an empty map,
    // which the next save then overwrites.
    for (const auto& [id, role] : parsed->items()) {
        if (role.is_string())
            roles[id] = role;
    }
    return roles;
}

Json ShellSettings::saveAgentRole(const std::string& agentId, const std::string& role)
{
    Json roles = loadAgentRoles();
    roles[agentId] = role;
    m_store.set(kAgentRolesKey, dumpJson(roles));
    return roles;
}

} // namespace orvalis
