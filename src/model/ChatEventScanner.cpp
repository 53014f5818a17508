#include "model/ChatEventScanner.h"

#include "model/Utf8.h"

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvalis::detail {

namespace {

constexpr int kMaxDepth = 512;
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

inline std::uint64_t zeroByteMask(std::uint64_t v)
{
    return (v - kOnes) & ~v & kHighs;
}

// True when any of the eight bytes ends a plain run inside a string: a quote, a backslash, a
// control character or a non-ASCII byte.
[[maybe_unused]] inline bool hasSpecialByte(std::uint64_t w)
{
    const std::uint64_t control = (w - kOnes * 0x20) & ~w & kHighs;
    return (control | zeroByteMask(w ^ (kOnes * '"')) | zeroByteMask(w ^ (kOnes * '\\')) | (w & kHighs)) != 0;
}

inline bool isSpecial(unsigned char b)
{
    return b == '"' || b == '\\' || b < 0x20 || b >= 0x80;
}

// The first byte at or after s that ends a plain run inside a string, or end.
inline const char* findSpecial(const char* s, const char* end)
{
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    while (end - s >= 16) {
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
    while (end - s >= 8) {
        std::uint64_t word;
        std::memcpy(&word, s, 8);
        if (hasSpecialByte(word))
            break;
        s += 8;
    }
#endif
    while (s < end && !isSpecial(static_cast<unsigned char>(*s)))
        ++s;
    return s;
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

} // namespace

bool ChatEventScanner::scan(std::string_view json)
{
    m_p = json.data();
    m_end = json.data() + json.size();
    m_hasContent = false;
    m_errorKey = false;
    m_content.clear();
    skipSpace();
    if (!value(Node::Other, true, 0))
        return false;
    skipSpace();
    return m_p == m_end;
}

// `parent` and `onPath` say which slot this value fills: the root (parent Other, onPath true),
// or the slot its parent chose for it.
bool ChatEventScanner::value(Node parent, bool onPath, int depth)
{
    if (m_p >= m_end || depth > kMaxDepth)
        return false;
    switch (*m_p) {
    case '{': {
        Node node = Node::Other;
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
        return object(node, depth + 1);
    }
    case '[':
        return array(onPath && parent == Node::Root ? Node::ChoicesArray : Node::Other, depth + 1);
    case '"': {
        const bool isContent = onPath && parent == Node::Delta;
        if (!string(isContent ? &m_content : nullptr))
            return false;
        if (isContent)
            m_hasContent = true;
        return true;
    }
    case 't': return literal("true");
    case 'f': return literal("false");
    case 'n': return literal("null");
    default: return number();
    }
}

bool ChatEventScanner::object(Node node, int depth)
{
    ++m_p; // '{'
    skipSpace();
    if (m_p < m_end && *m_p == '}') {
        ++m_p;
        return true;
    }
    for (;;) {
        std::string_view name;
        if (m_p >= m_end || *m_p != '"' || !key(name))
            return false;
        skipSpace();
        if (m_p >= m_end || *m_p != ':')
            return false;
        ++m_p;
        skipSpace();
        // A repeated key replaces the earlier value, as JSON.parse does: forget what it gave.
        bool onPath = false;
        switch (node) {
        case Node::Root:
            if (name == "choices")
                onPath = true;
            else if (name == "error")
                m_errorKey = true;
            break;
        case Node::ChoicesObject: onPath = name == "0"; break;
        case Node::Choice: onPath = name == "delta"; break;
        case Node::Delta: onPath = name == "content"; break;
        default: break;
        }
        if (onPath)
            m_hasContent = false;
        if (!value(node, onPath, depth))
            return false;
        skipSpace();
        if (m_p >= m_end)
            return false;
        if (*m_p == '}') {
            ++m_p;
            return true;
        }
        if (*m_p != ',')
            return false;
        ++m_p;
        skipSpace();
    }
}

bool ChatEventScanner::array(Node node, int depth)
{
    ++m_p; // '['
    skipSpace();
    if (m_p < m_end && *m_p == ']') {
        ++m_p;
        return true;
    }
    for (bool first = true;; first = false) {
        if (!value(node, first && node == Node::ChoicesArray, depth))
            return false;
        skipSpace();
        if (m_p >= m_end)
            return false;
        if (*m_p == ']') {
            ++m_p;
            return true;
        }
        if (*m_p != ',')
            return false;
        ++m_p;
        skipSpace();
    }
}

bool ChatEventScanner::key(std::string_view& name)
{
    // Plain keys (ASCII, no escapes) are read in place; others go through the full string rules.
    const char* start = m_p + 1;
    const char* stop = findSpecial(start, m_end);
    if (stop < m_end && *stop == '"') {
        name = std::string_view(start, static_cast<std::size_t>(stop - start));
        m_p = stop + 1;
        return true;
    }
    if (!string(&m_keyScratch))
        return false;
    name = m_keyScratch;
    return true;
}

bool ChatEventScanner::string(std::string* out)
{
    if (out)
        out->clear();
    const char* s = m_p + 1;
    const char* run = s;
    for (;;) {
        s = findSpecial(s, m_end);
        if (s >= m_end)
            return false;
        const auto c = static_cast<unsigned char>(*s);
        if (c == '"') {
            if (out)
                out->append(run, static_cast<std::size_t>(s - run));
            m_p = s + 1;
            return true;
        }
        if (c >= 0xE1 && c <= 0xEC && m_end - s >= 3 && (static_cast<unsigned char>(s[1]) & 0xC0) == 0x80 &&
            (static_cast<unsigned char>(s[2]) & 0xC0) == 0x80) {
            s += 3; // the common CJK case, checked in place
            continue;
        }
        if (c >= 0x80) {
            const std::size_t len =
                utf8SequenceLength(reinterpret_cast<const unsigned char*>(s), static_cast<std::size_t>(m_end - s));
            if (len == 0)
                return false;
            s += len;
            continue;
        }
        if (c < 0x20)
            return false;
        if (out)
            out->append(run, static_cast<std::size_t>(s - run));
        if (m_end - s < 2)
            return false;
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
        auto readHex = [&](const char* at, std::uint32_t& unit) {
            if (m_end - at < 4)
                return false;
            unit = 0;
            for (int i = 0; i < 4; ++i) {
                const int v = hexValue(at[i]);
                if (v < 0)
                    return false;
                unit = unit * 16 + static_cast<std::uint32_t>(v);
            }
            return true;
        };
        std::uint32_t unit;
        if (!readHex(s, unit))
            return false;
        s += 4;
        std::uint32_t cp = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            std::uint32_t low;
            if (m_end - s >= 6 && s[0] == '\\' && s[1] == 'u' && readHex(s + 2, low) && low >= 0xDC00 && low <= 0xDFFF) {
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

bool ChatEventScanner::number()
{
    const char* s = m_p;
    auto digit = [&](const char* at) { return at < m_end && *at >= '0' && *at <= '9'; };
    if (s < m_end && *s == '-')
        ++s;
    if (!digit(s))
        return false;
    if (*s == '0') {
        ++s;
    } else {
        while (digit(s))
            ++s;
    }
    if (s < m_end && *s == '.') {
        ++s;
        if (!digit(s))
            return false;
        while (digit(s))
            ++s;
    }
    if (s < m_end && (*s == 'e' || *s == 'E')) {
        ++s;
        if (s < m_end && (*s == '+' || *s == '-'))
            ++s;
        if (!digit(s))
            return false;
        while (digit(s))
            ++s;
    }
    m_p = s;
    return true;
}

bool ChatEventScanner::literal(std::string_view word)
{
    if (static_cast<std::size_t>(m_end - m_p) < word.size() || std::memcmp(m_p, word.data(), word.size()) != 0)
        return false;
    m_p += word.size();
    return true;
}

} // namespace orvalis::detail
