#pragma once
// Incremental reader of OpenAI-style server-sent events ("data: {...}" lines, "[DONE]").
// Fed raw network chunks; handles UTF-8 characters and lines split across chunks.
#include "core/Json.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvalis {

namespace detail {
class ChatEventScanner;
}

// What the chat clients need from one chat-completion event, extracted without building a tree.
struct ChatEvent {
    // choices[0].delta.content when it is a non-empty string, else empty.
    std::string_view content;
    // The event's `error` value when it carries a truthy one, else nullptr.
    const Json* error = nullptr;
    // True for the unterminated last line handled at the end of the stream.
    bool atEnd = false;
};

class SseReader {
public:
    // Called with each parsed JSON payload of a complete "data:" line ("[DONE]" and payloads that
    // do not parse are skipped). Returning false stops reading (an error event, say).
    using PayloadHandler = std::function<bool(const Json& payload)>;
    // The same for chat-completion events, on the fast path that skips the JSON tree.
    using ChatEventHandler = std::function<bool(const ChatEvent& event)>;

    explicit SseReader(PayloadHandler handler);
    explicit SseReader(ChatEventHandler handler);
    ~SseReader();
    SseReader(const SseReader&) = delete;
    SseReader& operator=(const SseReader&) = delete;

    // Feeds bytes; false when the handler asked to stop.
    bool feed(std::string_view bytes);
    // End of stream: the remaining unterminated line, if it is a data line, is handled too.
    bool finish();
    bool stopped() const { return m_stopped; }

private:
    bool handleLine(std::string_view line);
    bool handlePayload(std::string_view payload);
    bool dispatch(std::string_view json);

    PayloadHandler m_payloadHandler;
    ChatEventHandler m_eventHandler;
    std::unique_ptr<detail::ChatEventScanner> m_scanner;
    // Holds only the unterminated tail of the previous chunk; complete lines are read in place.
    std::string m_buffer;
    std::string m_line;
    bool m_stopped = false;
    bool m_finishing = false;
};

// Reads the delta content of a chat-completion event: choices[0].delta.content when it is a
// non-empty string, else empty.
std::string deltaContent(const Json& payload);

// JavaScript truthiness of a JSON value (null, false, 0, "" are false).
bool isTruthy(const Json& value);

} // namespace orvalis
