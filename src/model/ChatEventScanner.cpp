/*
 * Validates one JSON payload of a streamed chat event in a single pass. It extracts only
 * choices[0].delta.content (or choices."0".delta.content when choices is an object), and whether
 * the top-level object has an "error" key. The input is copied into a buffer followed by 32 zero
 * bytes. These let findSpecial load 16 bytes at a time and let the literal, hex and escape
 * look-aheads skip bounds tests. The NUL padding turns an unterminated string or number into a
 * failure. A goto state machine with an explicit frame stack tracks each container's place on that
 * path.
 */
#include "model/ChatEventScanner.h"

#include "model/Utf8.h"

#include <array>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvalis::detail {

namespace {

// A payload nested deeper than 512 containers fails the scan instead of overrunning the frame
// array.
constexpr int kMaxDepth = 512;
// Enough zero bytes after the payload for a 16-byte load starting at or before end, and for the
// short fixed look-aheads.
constexpr std::size_t kPadding = 32;

constexpr bool isSpecial(unsigned char b)
{
    return b == '"' || b == '\\' || b < 0x20 || b >= 0x80;
}

// isSpecial for all 256 byte values, built at compile time, used by the scalar fallback.
constexpr auto kSpecial = [] {
    std::array<bool, 256> table{};
    for (int b = 0; b < 256; ++b)
        table[static_cast<std::size_t>(b)] = isSpecial(static_cast<unsigned char>(b));
    return table;
}();

// The first byte at or after s that ends a plain run inside a string: a quote, a backslash, a
// control byte (the NUL padding included) or a non-ASCII byte. Relies on the padding.
[[gnu::always_inline]] inline const char* findSpecial(const char* s)
{
#if defined(__SSE2__)
    // With SSE2 the search tests 16 bytes per step, and without it one byte per step through the
    // table. Both stop at the same set of bytes.
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    for (;;) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        // A signed compare catches control bytes and, as negatives, every byte from 0x80 up.
        const __m128i hits =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), _mm_cmplt_epi8(v, space));
        const int mask = _mm_movemask_epi8(hits);
        if (mask != 0)
            return s + __builtin_ctz(static_cast<unsigned>(mask));
        s += 16;
    }
#else
    while (!kSpecial[static_cast<unsigned char>(*s)])
        ++s;
    return s;
#endif
}

[[gnu::always_inline]] inline void skipSpace(const char*& p)
{
    // The <= ' ' test rejects most bytes with one compare. NUL padding is not white space, so
    // skipping always stops at end.
    while (static_cast<unsigned char>(*p) <= ' ' && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
        ++p;
}

inline int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Four hex digits, most significant first: "00e9" gives 0xE9.
bool readHex(const char* at, std::uint32_t& unit)
{
    unit = 0;
    for (int i = 0; i < 4; ++i) {
        const int v = hexValue(at[i]); // the padding is never a hex digit
        if (v < 0)
            return false;
        unit = unit * 16 + static_cast<std::uint32_t>(v);
    }
    return true;
}

// Examples: U+00E9 becomes C3 A9, and U+4E2D becomes E4 B8 AD.
void appendUtf8(std::string& out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Reads the string starting at the quote at p; decodes it into *out when out is given.
bool scanString(const char*& p, const char* end, std::string* out)
{
    // run marks where the current stretch of plain bytes began, UTF-8 included. Each stretch is
    // appended whole at the next escape or the closing quote, not byte by byte. On success p is
    // left just past the closing quote.
    if (out)
        out->clear();
    const char* s = p + 1;
    const char* run = s;
    for (;;) {
        s = findSpecial(s);
        const auto c = static_cast<unsigned char>(*s);
        if (c == '"') {
            if (out)
                out->append(run, static_cast<std::size_t>(s - run));
            p = s + 1;
            return true;
        }
        // Three-byte sequences with leads E1 to EC have no overlong or surrogate forms, so
        // checking two continuation bytes is enough. Every other sequence goes through
        // utf8SequenceLength, and a length of 0 fails the scan.
        if (c >= 0x80) {
            if (c >= 0xE1 && c <= 0xEC && (static_cast<unsigned char>(s[1]) & 0xC0) == 0x80 &&
                (static_cast<unsigned char>(s[2]) & 0xC0) == 0x80) {
                s += 3; // the common CJK case, checked in place
                continue;
            }
            const std::size_t len =
                utf8SequenceLength(reinterpret_cast<const unsigned char*>(s), static_cast<std::size_t>(end - s));
            if (len == 0)
                return false;
            s += len;
            continue;
        }
        if (c != '\\')
            return false; // a control byte, or the end of the payload
        if (out)
            out->append(run, static_cast<std::size_t>(s - run));
        // When the backslash is the payload's last byte, s[1] is padding, and its NUL reaches the
        // default case.
        const char e = s[1];
        s += 2;
        char simple = 0;
        switch (e) {
        case '"': simple = '"'; break;
        case '\\': simple = '\\'; break;
        case '/': simple = '/'; break;
        case 'b': simple = '\b'; break;
        case 'f': simple = '\f'; break;
        case 'n': simple = '\n'; break;
        case 'r': simple = '\r'; break;
        case 't': simple = '\t'; break;
        case 'u': break;
        default: return false;
        }
        if (simple) {
            if (out)
                *out += simple;
            run = s;
            continue;
        }
        std::uint32_t unit;
        if (!readHex(s, unit))
            return false;
        s += 4;
        std::uint32_t cp = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            std::uint32_t low;
            if (s[0] == '\\' && s[1] == 'u' && readHex(s + 2, low) && low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                s += 6;
            } else {
                cp = 0xFFFD; // a lone surrogate shows as the replacement character
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (out)
            appendUtf8(*out, cp);
        run = s;
    }
}

inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Checks JSON number grammar without converting. A leading zero stops the integer part, so "01"
// leaves p at "1", and the caller's separator check then fails.
bool scanNumber(const char*& p)
{
    const char* s = p;
    if (*s == '-')
        ++s;
    if (!isDigit(*s))
        return false;
    if (*s == '0') {
        ++s;
    } else {
        while (isDigit(*s))
            ++s;
    }
    if (*s == '.') {
        ++s;
        if (!isDigit(*s))
            return false;
        while (isDigit(*s))
            ++s;
    }
    if (*s == 'e' || *s == 'E') {
        ++s;
        if (*s == '+' || *s == '-')
            ++s;
        if (!isDigit(*s))
            return false;
        while (isDigit(*s))
            ++s;
    }
    p = s;
    return true;
}

// Only the word itself is matched. "trueish" passes here and then fails at the separator check
// that follows.
inline bool scanLiteral(const char*& p, std::string_view word)
{
    if (std::memcmp(p, word.data(), word.size()) != 0) // the padding makes the read safe
        return false;
    p += word.size();
    return true;
}

// Where a container sits on the path root → choices → first choice → delta.
enum class Node : std::uint8_t { Other, Root, ChoicesArray, ChoicesObject, Choice, Delta };

// node places the container on the path. isArray chooses the closing byte, and whether a comma
// leads to a value or to a key.
struct Frame {
    Node node;
    bool isArray;
};

} // namespace

// An explicit stack instead of recursion keeps the cursor in a register and bounds the depth.
bool ChatEventScanner::scan(std::string_view json)
{
    // The results of any earlier call are reset first.
    m_hasContent = false;
    m_errorKey = false;
    m_content.clear();
    // The buffer only grows, with 256 bytes of slack, so later payloads of similar size reuse it.
    if (m_padded.size() < json.size() + kPadding)
        m_padded.resize(json.size() + kPadding + 256);
    std::memcpy(m_padded.data(), json.data(), json.size());
    std::memset(m_padded.data() + json.size(), 0, kPadding);
    const char* p = m_padded.data();
    // end marks the real payload end. Everything past it is zero padding.
    const char* const end = p + json.size();

    std::array<Frame, kMaxDepth> stack;
    int top = -1;
    // The slot the next value fills: its parent container and whether it lies on the path.
    Node parent = Node::Other;
    bool onPath = true;

value:
    skipSpace(p);
    switch (*p) {
    case '{': {
        Node node = Node::Other;
        // Each object on the path goes one step deeper: root, then choices as an object, then a
        // choice (from either choices form), then delta. Objects deeper than that, or off the
        // path, are Other.
        if (onPath) {
            switch (parent) {
            case Node::Other: node = Node::Root; break;
            case Node::Root: node = Node::ChoicesObject; break;
            case Node::ChoicesArray:
            case Node::ChoicesObject: node = Node::Choice; break;
            case Node::Choice: node = Node::Delta; break;
            case Node::Delta: break;
            }
        }
        ++p;
        skipSpace(p);
        // An empty object pushes no frame, so it never counts toward the depth limit.
        if (*p == '}') {
            ++p;
            goto afterValue;
        }
        // top starts at -1, so the 513th nested container is the one that fails.
        if (++top >= kMaxDepth)
            return false;
        stack[static_cast<std::size_t>(top)] = {node, false};
        goto key;
    }
    case '[': {
        // An array is on the path only as the value of choices.
        const Node node = onPath && parent == Node::Root ? Node::ChoicesArray : Node::Other;
        ++p;
        skipSpace(p);
        if (*p == ']') {
            ++p;
            goto afterValue;
        }
        if (++top >= kMaxDepth)
            return false;
        stack[static_cast<std::size_t>(top)] = {node, true};
        parent = node;
        onPath = node == Node::ChoicesArray; // only the first element is looked into
        goto value;
    }
    case '"': {
        // Only a string in the content slot is decoded. If content is a number, object, array or
        // null, m_hasContent stays false.
        const bool isContent = onPath && parent == Node::Delta;
        if (!scanString(p, end, isContent ? &m_content : nullptr))
            return false;
        if (isContent)
            m_hasContent = true;
        goto afterValue;
    }
    case 't':
        if (!scanLiteral(p, "true"))
            return false;
        goto afterValue;
    case 'f':
        if (!scanLiteral(p, "false"))
            return false;
        goto afterValue;
    case 'n':
        if (!scanLiteral(p, "null"))
            return false;
        goto afterValue;
    // Every other byte, the NUL at end included, must start a number. An empty or all-space
    // payload therefore fails.
    default:
        if (!scanNumber(p))
            return false;
        goto afterValue;
    }

key : {
    if (*p != '"')
        return false;
    std::string_view name;
    const char* start = p + 1;
    const char* stop = findSpecial(start);
    if (*stop == '"') {
        name = std::string_view(start, static_cast<std::size_t>(stop - start));
        p = stop + 1;
    } else {
        if (!scanString(p, end, &m_keyScratch))
            return false;
        name = m_keyScratch;
    }
    skipSpace(p);
    if (*p != ':')
        return false;
    ++p;
    // A key belongs to the innermost open object, so that object's frame decides whether its value
    // lies on the path.
    parent = stack[static_cast<std::size_t>(top)].node;
    onPath = false;
    switch (parent) {
    case Node::Root:
        if (name == "choices")
            onPath = true;
        else if (name == "error")
            m_errorKey = true;
        break;
    // When choices is an object, only key "0" counts, matching the first array element.
    case Node::ChoicesObject: onPath = name == "0"; break;
    case Node::Choice: onPath = name == "delta"; break;
    case Node::Delta: onPath = name == "content"; break;
    default: break;
    }
    // A repeated key replaces the earlier value, as JSON.parse does: forget what it gave.
    if (onPath)
        m_hasContent = false;
    goto value;
}

afterValue:
    skipSpace(p);
    // At top level, the payload must end right after its single value. Any trailing byte other
    // than white space fails.
    if (top < 0)
        return p == end;
    {
        const Frame frame = stack[static_cast<std::size_t>(top)];
        if (*p == ',') {
            ++p;
            // Every array element after the first is off the path. This is how only choices[0] is
            // followed.
            if (frame.isArray) {
                parent = frame.node;
                onPath = false;
                goto value;
            }
            // After a comma in an object a key must follow, so the trailing comma in {"a":1,}
            // fails at key.
            skipSpace(p);
            goto key;
        }
        // The closer must match its container: "[1}" fails.
        if (*p == (frame.isArray ? ']' : '}')) {
            ++p;
            --top;
            goto afterValue;
        }
        // Any other byte, such as a missing comma in [1 2], fails.
        return false;
    }
}

} // namespace orvalis::detail
