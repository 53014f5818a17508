#include "model/SseReader.h"

#include "model/Utf8.h"

#include <cstring>

namespace orvalis {

namespace {
constexpr std::string_view kDataPrefix = "data:";
constexpr std::string_view kDone = "[DONE]";
} // namespace

namespace detail {

// Walks one event with the SAX interface and keeps only choices[0].delta.content and whether a
// top-level `error` key exists. Building a full tree per event would dominate reading time.
class ChatEventSax {
public:
    using string_t = std::string;
    using binary_t = Json::binary_t;

    void reset()
    {
        m_depth = 0;
        m_matched = 0;
        m_keyHit = false;
        m_choiceIndex = 0;
        m_choicesIsObject = false;
        m_hasContent = false;
        m_content.clear();
        m_errorKey = false;
    }

    bool null() { return scalar(); }
    bool boolean(bool) { return scalar(); }
    bool number_integer(Json::number_integer_t) { return scalar(); }
    bool number_unsigned(Json::number_unsigned_t) { return scalar(); }
    bool number_float(Json::number_float_t, const string_t&) { return scalar(); }
    bool binary(binary_t&) { return scalar(); }
    bool string(string_t& value)
    {
        if (m_depth == 4 && m_matched == 4 && m_keyHit) {
            m_content.assign(value);
            m_hasContent = true;
        }
        return scalar();
    }

    bool start_object(std::size_t)
    {
        const bool firstChoice = m_choicesIsObject ? m_keyHit : m_choiceIndex == 0;
        const bool descend = (m_depth == 0) || (m_depth == 1 && m_keyHit)
                             || (m_depth == 2 && m_matched == 2 && firstChoice)
                             || (m_depth == 3 && m_matched == 3 && m_keyHit);
        elementStarted();
        if (descend && m_matched == m_depth) {
            m_matched = m_depth + 1;
            if (m_depth == 1)
                m_choicesIsObject = true; // choices[0] also reads a "0" key of an object
        }
        ++m_depth;
        m_keyHit = false;
        return true;
    }
    bool start_array(std::size_t)
    {
        const bool descend = m_depth == 1 && m_matched == 1 && m_keyHit;
        elementStarted();
        if (descend) {
            m_matched = 2;
            m_choiceIndex = 0;
            m_choicesIsObject = false;
        }
        ++m_depth;
        m_keyHit = false;
        return true;
    }
    bool end_object() { return leave(); }
    bool end_array() { return leave(); }

    bool key(string_t& name)
    {
        m_keyHit = false;
        if (m_matched != m_depth)
            return true;
        // A repeated key replaces the earlier value, as JSON.parse does.
        switch (m_depth) {
        case 1:
            if (name == "choices") {
                m_keyHit = true;
                m_hasContent = false;
            } else if (name == "error") {
                m_errorKey = true;
            }
            break;
        case 2:
            if (m_choicesIsObject && name == "0") {
                m_keyHit = true;
                m_hasContent = false;
            }
            break;
        case 3:
            if (name == "delta") {
                m_keyHit = true;
                m_hasContent = false;
            }
            break;
        case 4:
            if (name == "content") {
                m_keyHit = true;
                m_hasContent = false;
            }
            break;
        default:
            break;
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    std::string_view content() const
    {
        return m_hasContent ? std::string_view(m_content) : std::string_view();
    }
    bool sawErrorKey() const { return m_errorKey; }

private:
    bool scalar()
    {
        elementStarted();
        m_keyHit = false;
        return true;
    }
    // Counts the elements of the choices array: only the first one is looked into.
    void elementStarted()
    {
        if (m_depth == 2 && m_matched >= 2 && !m_choicesIsObject)
            ++m_choiceIndex;
    }
    bool leave()
    {
        --m_depth;
        if (m_matched > m_depth)
            m_matched = m_depth;
        m_keyHit = false;
        return true;
    }

    int m_depth = 0;
    int m_matched = 0; // levels of root → choices → [0] → delta currently entered
    bool m_keyHit = false;
    int m_choiceIndex = 0;
    bool m_choicesIsObject = false;
    bool m_hasContent = false;
    std::string m_content;
    bool m_errorKey = false;
};

} // namespace detail

SseReader::SseReader(PayloadHandler handler)
    : m_payloadHandler(std::move(handler))
{
}

SseReader::SseReader(ChatEventHandler handler)
    : m_eventHandler(std::move(handler))
    , m_sax(std::make_unique<detail::ChatEventSax>())
{
}

SseReader::~SseReader() = default;

bool SseReader::feed(std::string_view bytes)
{
    if (m_stopped)
        return false;
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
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
    const bool go = handleLine(m_line);
    m_finishing = false;
    return go;
}

bool SseReader::handleLine(std::string_view line)
{
    line = trimJsWhitespace(line);
    if (line.size() < kDataPrefix.size() || line.compare(0, kDataPrefix.size(), kDataPrefix) != 0)
        return true;
    return handlePayload(trimJsWhitespace(line.substr(kDataPrefix.size())));
}

bool SseReader::handlePayload(std::string_view payload)
{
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
        auto& sax = *m_sax;
        sax.reset();
        bool parsed = Json::sax_parse(json.data(), json.data() + json.size(), &sax);
        std::string repaired;
        if (!parsed && !isValidUtf8(json)) {
            // A decoder would have turned broken bytes into U+FFFD; the event still counts.
            repaired = sanitizeUtf8(json);
            sax.reset();
            parsed = Json::sax_parse(repaired.data(), repaired.data() + repaired.size(), &sax);
            json = repaired;
        }
        if (!parsed)
            return true;
        ChatEvent event;
        event.content = sax.content();
        event.atEnd = m_finishing;
        std::optional<Json> whole;
        if (sax.sawErrorKey()) {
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
    return m_payloadHandler ? m_payloadHandler(*value) : true;
}

std::string deltaContent(const Json& payload)
{
    auto text = stringAt(payload, {"choices", "0", "delta", "content"});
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
        return d == d && d != 0.0;
    }
    default:
        return true;
    }
}

} // namespace orvalis
