/*
 * Splits a byte stream into lines at "\n", keeps only "data:" lines, and hands each JSON payload
 * to one of two handlers. The chat-event handler is fed by ChatEventScanner; the other handler
 * gets a full Json tree. A partial line waits in m_buffer across feed() calls, and finish()
 * handles it at the end of the stream. Once a handler returns false, the reader stops and later
 * feed() and finish() calls return false without reading.
 */
#include "model/SseReader.h"

#include "model/ChatEventScanner.h"
#include "model/Utf8.h"

#include <cstring>

namespace orvalis {

namespace {
constexpr std::string_view kDataPrefix = "data:";
constexpr std::string_view kDone = "[DONE]";
} // namespace


SseReader::SseReader(PayloadHandler handler)
    : m_payloadHandler(std::move(handler))
{
}

SseReader::SseReader(ChatEventHandler handler)
    : m_eventHandler(std::move(handler))
    , m_scanner(std::make_unique<detail::ChatEventScanner>())
{
}

SseReader::~SseReader() = default;

bool SseReader::feed(std::string_view bytes)
{
    if (m_stopped)
        return false;
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    // First completes the buffered partial line with the chunk's first line. The swap into m_line
    // reuses both strings' storage.
    if (!m_buffer.empty()) {
        const auto* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (!nl) {
            m_buffer.append(p, static_cast<std::size_t>(end - p));
            return true;
        }
        m_buffer.append(p, static_cast<std::size_t>(nl - p));
        m_line.swap(m_buffer);
        m_buffer.clear();
        p = nl + 1;
        if (!handleLine(m_line))
            return false;
    }
    // Complete lines are handled where they lie in the chunk; only the tail is copied.
    while (p < end) {
        const auto* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (!nl) {
            m_buffer.assign(p, static_cast<std::size_t>(end - p));
            break;
        }
        if (!handleLine(std::string_view(p, static_cast<std::size_t>(nl - p))))
            return false;
        p = nl + 1;
    }
    return true;
}

bool SseReader::finish()
{
    if (m_stopped)
        return false;
    m_line.swap(m_buffer);
    m_buffer.clear();
    m_finishing = true;
    // m_finishing marks the event from this last line as atEnd.
    const bool go = handleLine(m_line);
    m_finishing = false;
    return go;
}

bool SseReader::handleLine(std::string_view line)
{
    line = trimJsWhitespace(line);
    // Lines without the "data:" prefix after trimming, such as event:, id: or comments, are
    // ignored.
    if (line.size() < kDataPrefix.size() || line.compare(0, kDataPrefix.size(), kDataPrefix) != 0)
        return true;
    return handlePayload(trimJsWhitespace(line.substr(kDataPrefix.size())));
}

bool SseReader::handlePayload(std::string_view payload)
{
    // "[DONE]" does not stop the reader, so later data lines are still read.
    if (payload == kDone)
        return true;
    if (!dispatch(payload)) {
        m_stopped = true;
        return false;
    }
    return true;
}

// False only when the handler asked to stop; payloads that do not parse are skipped.
bool SseReader::dispatch(std::string_view json)
{
    if (m_eventHandler) {
        auto& scanner = *m_scanner;
        bool parsed = scanner.scan(json);
        std::string repaired;
        // A retry is made only when the text is ill-formed UTF-8. Other parse failures are
        // skipped.
        if (!parsed && !isValidUtf8(json)) {
            // A decoder would have turned broken bytes into U+FFFD; the event still counts.
            repaired = sanitizeUtf8(json);
            parsed = scanner.scan(repaired);
            // json now refers to the repaired text, so the full parse below reads the same bytes
            // that were scanned.
            json = repaired;
        }
        if (!parsed)
            return true;
        ChatEvent event;
        event.content = scanner.content();
        event.atEnd = m_finishing;
        std::optional<Json> whole;
        if (scanner.sawErrorKey()) {
            // Rare: only events that name an error pay for a full tree.
            whole = parseJson(json);
            if (whole && whole->is_object()) {
                auto it = whole->find("error");
                if (it != whole->end() && isTruthy(*it))
                    event.error = &*it;
            }
        }
        return m_eventHandler(event);
    }
    std::optional<Json> value = parseJson(json);
    if (!value && !isValidUtf8(json))
        value = parseJson(sanitizeUtf8(json));
    if (!value)
        return true;
    // Without any handler, every payload is skipped and reading continues.
    return m_payloadHandler ? m_payloadHandler(*value) : true;
}

std::string deltaContent(const Json& payload)
{
    auto text = stringAt(payload, {"choices", "0", "delta", "content"});
    // A missing or non-string value gives an empty string.
    return text ? *text : std::string();
}

bool isTruthy(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return false;
    case Json::value_t::boolean:
        return value.get<bool>();
    case Json::value_t::string:
        return !value.get_ref<const std::string&>().empty();
    case Json::value_t::number_integer:
        return value.get<Json::number_integer_t>() != 0;
    case Json::value_t::number_unsigned:
        return value.get<Json::number_unsigned_t>() != 0;
    case Json::value_t::number_float: {
        const double d = value.get<double>();
        // NaN fails d == d, so NaN and zero are both falsy. Arrays and objects reach the default
        // case and are truthy even when empty.
        return d == d && d != 0.0;
    }
    default:
        return true;
    }
}

} // namespace orvalis
