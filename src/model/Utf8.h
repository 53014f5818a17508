#pragma once
// Byte-level UTF-8 helpers. Text arrives as raw network bytes; these never decode more than
// they must, so partial buffers are never turned into text.
#include <cstddef>
#include <string>
#include <string_view>

namespace orvalis {

// Strips the white space that JavaScript's String.prototype.trim strips (ASCII white space,
// NBSP, the Unicode space separators, line/paragraph separators, BOM) from both ends.
std::string_view trimJsWhitespace(std::string_view text);

// True when the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view bytes);

// Replaces every maximal ill-formed subsequence with U+FFFD, as a non-fatal UTF-8 decoder does.
std::string sanitizeUtf8(std::string_view bytes);

// Length of the well-formed UTF-8 sequence at the start of `bytes`, or 0 when it is ill-formed
// or cut short.
std::size_t utf8SequenceLength(const unsigned char* bytes, std::size_t available);

// Number of characters (code points); each ill-formed subsequence counts as one.
std::size_t countCodePoints(std::string_view bytes);

} // namespace orvalis
