#pragma once
// The fixed members of the group chat, in the order of the filter chips and the mention list.
#include "core/Json.h"

#include <string>
#include <string_view>
#include <vector>

namespace orvalis {

struct TeamMember {
    std::string id;
    std::string name;
    std::string nameEn;
    std::string icon;
    std::string color;
    std::string defaultRole; // empty for the user's own persona

    Json toJson() const;
};

class TeamRoster {
public:
    static const std::vector<TeamMember>& members();
    // The member with this id, or nullptr.
    static const TeamMember* find(std::string_view id);
    // A mention token: id, then name, then English name ignoring case; nullptr when none matches.
    static const TeamMember* resolve(std::string_view token);
    static Json toJson();
};

} // namespace orvalis
