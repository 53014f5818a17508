#pragma once
// A single-pass JSON validator that keeps only what the chat clients read from a stream event:
// choices[0].delta.content and whether a top-level "error" key exists. Reading a full tree per
// event costs several times more than the rest of stream reading put together.
#include <string>
#include <string_view>
#include <vector>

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
    // The payload is copied behind zero padding: a NUL byte is never valid JSON, so scanning can
    // stop on it instead of checking the end at every byte, and vector loads never run off.
    std::vector<char> m_padded;
    std::string m_content;
    std::string m_keyScratch;
    bool m_hasContent = false;
    bool m_errorKey = false;
};

} // namespace orvalis::detail
