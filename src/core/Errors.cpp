/*
 * Turns an error into JSON. Extra fields go in last, so a field named name, message or code
 * overrides that entry.
 */
#include "core/Errors.h"

namespace orvalis {

Json ErrorValue::toJson() const
{
    Json out = Json::object();
    out["name"] = name;
    out["message"] = message;
    if (!code.empty())
        out["code"] = code;
    if (fields.is_object()) {
        for (const auto& [key, value] : fields.items())
            out[key] = value;
    }
    return out;
}

} // namespace orvalis
