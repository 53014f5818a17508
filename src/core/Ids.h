#pragma once
#include <QtGlobal>
#include <string>
#include <string_view>

namespace orvalis {

class RandomSource;

// Integer in base 36 with lower-case digits.
std::string toBase36(qint64 value);
// The first `digits` base-36 digits after the point of a fraction in [0, 1).
std::string base36FractionDigits(double fraction, int digits);
// prefix + "_" + milliseconds + "_" + 7 random base-36 characters, e.g. "msg_1700000000000_k3j9x0a".
std::string makeRecordId(std::string_view prefix, qint64 nowMs, RandomSource& random);

} // namespace orvalis
