/*
 * Helpers around the ordered JSON type: parsing without exceptions, reading a string through a
 * path of keys and indexes, and compact serialisation.
 */
#include "core/Json.h"

namespace orvalis {

std::optional<Json> parseJson(std::string_view text)
{
    Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

std::optional<std::string> stringAt(const Json& value, std::initializer_list<Json::json_pointer::string_t> path)
{
    const Json* node = &value;
    for (const auto& step : path) {
        if (node->is_object()) {
            auto it = node->find(step);
            if (it == node->end())
                return std::nullopt;
            node = &*it;
        } else if (node->is_array()) {
            // An array step must be all digits, so "", "-1" or "x" fail. E.g. the path
            // {"items","0","name"} reads value["items"][0]["name"].
            if (step.empty() || step.find_first_not_of("0123456789") != std::string::npos)
                return std::nullopt;
            const auto index = std::stoull(step);
            if (index >= node->size())
                return std::nullopt;
            node = &(*node)[index];
        } else {
            return std::nullopt;
        }
    }
    if (!node->is_string())
        return std::nullopt;
    return node->get<std::string>();
}

std::string dumpJson(const Json& value)
{
    // An indent of -1 gives the compact one-line form.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace orvalis
