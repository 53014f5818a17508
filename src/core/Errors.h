#pragma once
// Failures are values at service edges. An ErrorValue keeps its typed name ("DeepSeekApiError",
// "GatewayApiError", …) and fields so the interface can show and branch on them.
#include "core/Json.h"

#include <string>
#include <utility>
#include <variant>

namespace orvalis {

struct ErrorValue {
    std::string name = "Error";
    std::string message;
    std::string code;
    Json fields = Json::object(); // extra typed fields, e.g. {"httpStatus": 401}

    static ErrorValue plain(std::string message) { return {"Error", std::move(message), {}, Json::object()}; }
    Json toJson() const;
};

// A value or an error; a small stand-in for std::expected.
template <typename T>
class Result {
public:
    Result(T value) : m_data(std::move(value)) {}
    Result(ErrorValue error) : m_data(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(m_data); }
    explicit operator bool() const { return ok(); }
    const T& value() const { return std::get<T>(m_data); }
    T& value() { return std::get<T>(m_data); }
    const ErrorValue& error() const { return std::get<ErrorValue>(m_data); }

private:
    std::variant<T, ErrorValue> m_data;
};

struct Unit {};

} // namespace orvalis
