#pragma once
// What the interface shell keeps between runs: the theme choice and the agents' edited roles.
#include "core/Json.h"

#include <string>

namespace orvalis {

class LocalStore;

class ShellSettings {
public:
    static constexpr const char* kThemeKey = "orvalis-theme";
    static constexpr const char* kAgentRolesKey = "orvalis-agent-roles";

    explicit ShellSettings(LocalStore& store) : m_store(store) {}

    // The stored text as it is ("light", "dark", "system" or anything a user put there), else "system".
    std::string themeMode() const;
    void setThemeMode(const std::string& mode);

    // Agent id → role text; absent or unparsable text gives an empty object, non-text entries are dropped.
    Json loadAgentRoles() const;
    Json saveAgentRole(const std::string& agentId, const std::string& role);

private:
    LocalStore& m_store;
};

} // namespace orvalis
