#pragma once
// Incremental reader of OpenAI-style server-sent events ("data: {...}" lines, "[DONE]").
// Fed raw network chunks; handles UTF-8 characters and lines split across chunks.
#include "core/Json.h"

#include <functional>
#include <string>
#include <string_view>

namespace orvalis {

class SseReader {
public:
    // Called with each parsed JSON payload of a complete "data:" line ("[DONE]" and payloads that
    // do not parse are skipped). Returning false stops reading (an error event, say).
    using PayloadHandler = std::function<bool(const Json& payload)>;

    explicit SseReader(PayloadHandler handler);

    // Feeds bytes; false when the handler asked to stop.
    bool feed(std::string_view bytes);
    // End of stream: the remaining unterminated line, if it is a data line, is handled too.
    bool finish();

private:
    bool handleLine(std::string_view line);

    PayloadHandler m_handler;
    std::string m_buffer;
    bool m_stopped = false;
};

// Reads the delta content of a chat-completion event: choices[0].delta.content when it is a
// non-empty string, else empty.
std::string deltaContent(const Json& payload);

} // namespace orvalis
