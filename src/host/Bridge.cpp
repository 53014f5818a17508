/*
 * Checks each incoming message before any service runs and ties each reply to the client that
 * asked. receive parses the message with parseBridgeRequest and, on any failure, drops and closes
 * the client. On success it marks the client authenticated and hands the call to the registry with
 * a responder that routes the reply by client id. Registry events go only to authenticated
 * clients. A shared liveness flag makes responders that outlive the Bridge do nothing.
 */
#include "host/Bridge.h"

#include "host/RunKey.h"

namespace orvalis {

namespace {

// Deepest nesting of arrays/objects, counted without parsing, so hostile input never reaches
// a recursive walk.
int nestingDepth(QByteArrayView text)
{
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    // Brackets inside string literals are skipped, with backslash escapes honoured, so "[[["
    // inside a value does not count. Closing brackets only lower the running depth, and the
    // deepest level seen is returned.
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

} // namespace

std::optional<BridgeRequest> parseBridgeRequest(QByteArrayView text, const QByteArray& runKey)
{
    if (text.isEmpty() || text.size() > Bridge::kMaxMessageBytes || nestingDepth(text) > Bridge::kMaxDepth)
        return std::nullopt;

    int keyFields = 0;
    // Top-level "key" fields are counted as the parser reads them. The parsed object keeps one
    // value per name, so counting here is what catches a repeated key.
    const Json::parser_callback_t countKeys = [&keyFields](int depth, Json::parse_event_t event, Json& parsed) {
        if (depth == 1 && event == Json::parse_event_t::key && parsed == "key")
            ++keyFields;
        return true;
    };
    Json message = Json::parse(text.begin(), text.end(), countKeys, /*allow_exceptions=*/false);
    if (message.is_discarded() || !message.is_object() || keyFields != 1)
        return std::nullopt;

    const auto key = message.find("key");
    if (key == message.end() || !key->is_string())
        return std::nullopt;
    // The comparison's time does not depend on how many leading bytes match.
    if (!constantTimeEquals(runKey, QByteArray::fromStdString(key->get<std::string>())))
        return std::nullopt;

    const auto id = message.find("id");
    const auto method = message.find("method");
    if (id == message.end() || !id->is_number_integer() || method == message.end() || !method->is_string())
        return std::nullopt;

    BridgeRequest request{*id, method->get<std::string>(), Json::object()};
    if (auto params = message.find("params"); params != message.end() && !params->is_null())
        request.params = *params;
    return request;
}

Bridge::Bridge(BridgeRegistry& registry, QByteArray runKey)
    : m_registry(registry)
    , m_runKey(std::move(runKey))
{
    m_eventSink = m_registry.addEventSink([this](const std::string& event, const Json& data) {
        const QByteArray text = QByteArray::fromStdString(dumpJson(Json{{"event", event}, {"data", data}}));
        const auto clients = m_clients; // a send may close a client
        for (const auto& [id, client] : clients) {
            if (client.authenticated)
                client.send(text);
        }
    });
}

// Clearing the flag makes any responder still held by the registry return without touching this
// Bridge. The sink is then unregistered so no further events reach m_clients.
Bridge::~Bridge()
{
    *m_alive = false;
    m_registry.removeEventSink(m_eventSink);
}

int Bridge::connectClient(Send send, Close close)
{
    // Ids start at 1 and only grow, so a late reply for a departed client never reaches a newer
    // one.
    const int id = m_nextClient++;
    m_clients.emplace(id, Client{std::move(send), std::move(close), false});
    return id;
}

void Bridge::disconnectClient(int client)
{
    m_clients.erase(client);
}

void Bridge::receive(int client, QByteArrayView text)
{
    auto it = m_clients.find(client);
    if (it == m_clients.end())
        return;
    auto request = parseBridgeRequest(text, m_runKey);
    if (!request) {
        // No service, not even an error reply: a client without the key learns nothing.
        Close close = it->second.close;
        // close was copied out first because erasing destroys the Client that held it. Calling it
        // after removal means a re-entrant disconnect finds nothing to erase.
        m_clients.erase(it);
        if (close)
            close();
        return;
    }
    it->second.authenticated = true;

    std::weak_ptr<bool> alive = m_alive;
    const Json id = request->id;
    Responder respond([this, alive, client, id](const Result<Json>& result) {
        // The weak pointer expires once the Bridge is destroyed, so a late answer neither reads
        // m_clients nor sends.
        if (alive.expired())
            return;
        auto target = m_clients.find(client);
        if (target == m_clients.end())
            return; // the client left before the answer
        Json reply = Json{{"id", id}};
        if (result.ok())
            reply["result"] = result.value();
        else
            reply["error"] = result.error().toJson();
        target->second.send(QByteArray::fromStdString(dumpJson(reply)));
    });
    m_registry.call(request->method, request->params, respond);
}

} // namespace orvalis
