/*
 * Turns integers and fractions into base-36 text, and builds record ids from a prefix, a time and
 * a random fraction.
 */
#include "core/Ids.h"

#include "core/Random.h"

#include <algorithm>
#include <cmath>

namespace orvalis {

namespace {
constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
}

std::string toBase36(qint64 value)
{
    if (value == 0)
        return "0";
    const bool negative = value < 0;
    // Negating in unsigned arithmetic also covers the smallest qint64, whose positive value does
    // not fit. E.g. 71 yields the digits z then 1, which are reversed to "1z".
    quint64 magnitude = negative ? 0 - static_cast<quint64>(value) : static_cast<quint64>(value);
    std::string out;
    while (magnitude > 0) {
        out.push_back(kDigits[magnitude % 36]);
        magnitude /= 36;
    }
    if (negative)
        out.push_back('-');
    std::reverse(out.begin(), out.end());
    return out;
}

std::string base36FractionDigits(double fraction, int digits)
{
    std::string out;
    // The clamp keeps the value just below 1, so the first digit is at most 35. E.g. 0.5 with 3
    // digits gives 18 ("i") and then zeros, "i00".
    double rest = std::clamp(fraction, 0.0, std::nextafter(1.0, 0.0));
    for (int i = 0; i < digits; ++i) {
        rest *= 36.0;
        const int digit = std::clamp(static_cast<int>(rest), 0, 35);
        out.push_back(kDigits[digit]);
        rest -= digit;
    }
    return out;
}

std::string makeRecordId(std::string_view prefix, qint64 nowMs, RandomSource& random)
{
    std::string id(prefix);
    id += '_';
    id += std::to_string(nowMs);
    id += '_';
    id += base36FractionDigits(random.fraction(), 7);
    return id;
}

} // namespace orvalis
