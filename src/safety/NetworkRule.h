#pragma once
// The network rule consulted before every direct model request (SafetyPolicy::networkRule).
#include "core/Errors.h"

#include <functional>
#include <optional>
#include <string>

namespace orvalis {

// nullopt admits the URL; an error refuses it with a user-readable message.
using NetworkRule = std::function<std::optional<ErrorValue>(const std::string& url)>;

} // namespace orvalis
