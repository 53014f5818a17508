/*
 * Classifies and measures UTF-8 byte sequences without decoding them to code points. One
 * validator, sequenceLength, applies the well-formedness ranges for lead and continuation bytes
 * and reports the maximal ill-formed subpart. Validation, sanitising, counting and the public
 * length query all walk the bytes through it. The white-space trimmer matches a fixed set of space
 * characters by their encoded bytes at either end.
 */
#include "model/Utf8.h"

#include <cstdint>
#include <cstring>

namespace orvalis {

namespace {

inline bool isAsciiSpace(unsigned char c)
{
    // Covers space and the controls tab, line feed, vertical tab, form feed and carriage return
    // (0x09..0x0D).
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Length of a JS white-space character starting at s (0 when there is none).
std::size_t leadingSpace(std::string_view s)
{
    if (s.empty())
        return 0;
    const auto c0 = static_cast<unsigned char>(s[0]);
    if (c0 < 0x80)
        return isAsciiSpace(c0) ? 1 : 0;
    if (s.size() >= 2 && c0 == 0xC2 && static_cast<unsigned char>(s[1]) == 0xA0)
        return 2; // U+00A0
    // Every white-space character left to test is three bytes long, so shorter input has none.
    if (s.size() < 3)
        return 0;
    const auto c1 = static_cast<unsigned char>(s[1]);
    const auto c2 = static_cast<unsigned char>(s[2]);
    if (c0 == 0xE1 && c1 == 0x9A && c2 == 0x80)
        return 3; // U+1680
    if (c0 == 0xE2 && c1 == 0x80 && ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF))
        return 3; // U+2000..U+200A, U+2028, U+2029, U+202F
    if (c0 == 0xE2 && c1 == 0x81 && c2 == 0x9F)
        return 3; // U+205F
    if (c0 == 0xE3 && c1 == 0x80 && c2 == 0x80)
        return 3; // U+3000
    if (c0 == 0xEF && c1 == 0xBB && c2 == 0xBF)
        return 3; // U+FEFF
    return 0;
}

std::size_t trailingSpace(std::string_view s)
{
    if (s.empty())
        return 0;
    const auto last = static_cast<unsigned char>(s.back());
    if (last < 0x80)
        return isAsciiSpace(last) ? 1 : 0;
    // Tries the last two and then the last three bytes, and asks leadingSpace whether exactly that
    // tail is one space character.
    for (std::size_t len : {std::size_t{2}, std::size_t{3}}) {
        if (s.size() >= len && leadingSpace(s.substr(s.size() - len)) == len)
            return len;
    }
    return 0;
}

// Length of the well-formed sequence at s[0], or 0 when it is ill-formed. `maximal` receives
// the length of the maximal ill-formed subpart to replace in that case.
std::size_t sequenceLength(const unsigned char* s, std::size_t avail, std::size_t& maximal)
{
    const unsigned char c = s[0];
    maximal = 1;
    std::size_t need;
    // These bounds apply to the first continuation byte only; every later one must lie in
    // 0x80..0xBF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        // Raising lo for E0 rejects overlong three-byte forms, and lowering hi for ED rejects the
        // encoded surrogates.
        if (c == 0xE0)
            lo = 0xA0;
        else if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        // F0 needs 90 or above to reject overlong forms, and F4 at most 8F to stay at or below
        // U+10FFFF; C0, C1, F5 and up, and stray continuation bytes take the else branch.
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i <= need; ++i) {
        // A sequence cut short by the end of the buffer is ill-formed, and maximal covers the
        // valid prefix read so far: E2 82 at the end gives 0 with maximal 2.
        if (i >= avail)
            return 0;
        const unsigned char b = s[i];
        if (b < lo || b > hi)
            return 0;
        lo = 0x80;
        hi = 0xBF;
        maximal = i + 1;
    }
    return need + 1;
}

} // namespace

std::size_t utf8SequenceLength(const unsigned char* bytes, std::size_t available)
{
    std::size_t maximal;
    return available == 0 ? 0 : sequenceLength(bytes, available, maximal);
}

std::string_view trimJsWhitespace(std::string_view text)
{
    while (std::size_t n = leadingSpace(text))
        text.remove_prefix(n);
    while (std::size_t n = trailingSpace(text))
        text.remove_suffix(n);
    return text;
}

bool isValidUtf8(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        // ASCII runs are the common case; skip them eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            // A byte with its high bit set ends the fast path, and that word is then checked
            // sequence by sequence below.
            if (word & 0x8080808080808080ULL)
                break;
            i += 8;
        }
        if (i >= n)
            break;
        std::size_t maximal;
        const std::size_t len = sequenceLength(p + i, n - i, maximal);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

std::string sanitizeUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() + 8);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t maximal;
        const std::size_t len = sequenceLength(p + i, bytes.size() - i, maximal);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            // Skipping the maximal subpart rather than one byte makes E2 82 41 give a single
            // U+FFFD followed by 'A'.
            i += maximal;
        } else {
            out.append(bytes.data() + i, len);
            i += len;
        }
    }
    return out;
}

std::size_t countCodePoints(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t i = 0, count = 0;
    while (i < bytes.size()) {
        std::size_t maximal;
        const std::size_t len = sequenceLength(p + i, bytes.size() - i, maximal);
        // maximal is at least 1, so the loop always advances.
        i += len == 0 ? maximal : len;
        ++count;
    }
    return count;
}

} // namespace orvalis
