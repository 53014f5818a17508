#pragma once
// JSON with field order kept: stored and wire formats fix the order of their fields.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace orvalis {

using Json = nlohmann::ordered_json;

// Parses text without throwing; nullopt when it is not JSON.
std::optional<Json> parseJson(std::string_view text);

// Text at a path of object keys / array indexes, or nullopt when any step is missing or the
// value is not a string.
std::optional<std::string> stringAt(const Json& value, std::initializer_list<Json::json_pointer::string_t> path);

// Serialises without throwing on invalid UTF-8 (replaced by U+FFFD).
std::string dumpJson(const Json& value);

} // namespace orvalis
