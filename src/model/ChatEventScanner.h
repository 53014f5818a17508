#pragma once
// A single-pass JSON validator that keeps only what the chat clients read from a stream event:
// choices[0].delta.content and whether a top-level "error" key exists. Reading a full tree per
// event costs several times more than the rest of stream reading put together.
#include <string>
#include <string_view>

namespace orvalis::detail {

class ChatEventScanner {
public:
    // False when the text is not one well-formed JSON value (strictly, as JSON.parse reads it,
    // except that ill-formed UTF-8 is refused so the caller can repair it and try again).
    bool scan(std::string_view json);

    // The decoded content when the path held a string (possibly empty).
    std::string_view content() const { return m_hasContent ? std::string_view(m_content) : std::string_view(); }
    bool sawErrorKey() const { return m_errorKey; }

private:
    enum class Node { Other, Root, ChoicesArray, ChoicesObject, Choice, Delta };

    bool value(Node parent, bool onPath, int depth);
    bool object(Node node, int depth);
    bool array(Node node, int depth);
    bool string(std::string* decodeInto);
    bool key(std::string_view& name);
    bool number();
    bool literal(std::string_view word);
    // Called around every token: kept inline, with the common no-space case first.
    [[gnu::always_inline]] inline void skipSpace()
    {
        while (m_p < m_end && static_cast<unsigned char>(*m_p) <= ' ' &&
               (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    const char* m_p = nullptr;
    const char* m_end = nullptr;
    std::string m_content;
    std::string m_keyScratch;
    bool m_hasContent = false;
    bool m_errorKey = false;
};

} // namespace orvalis::detail
