/*
 * Provides a network rule that admits every URL and refuses none.
 */
#include "safety/NetworkRule.h"

namespace orvalis {

NetworkRule admitAllNetworkRule()
{
    return [](const std::string&) -> std::optional<ErrorValue> { return std::nullopt; };
}

} // namespace orvalis
