/*
 * Routes named requests to registered handlers and fans events out to the subscribed sinks. Each
 * request carries a Responder whose shared state records whether an answer went out. Copies
 * captured by asynchronous handlers share that flag, and the last copy destroyed sends NO_REPLY if
 * nobody answered.
 */
#include "core/BridgeRegistry.h"

namespace orvalis {

struct Responder::State {
    Sink sink;
    bool answered = false;
    // Runs only when the last Responder copy is gone, so a handler that keeps a copy for later
    // delays this until it drops it.
    ~State()
    {
        if (!answered && sink)
            sink(bridgeError("NO_REPLY", "operation ended without a reply"));
    }
};

Responder::Responder(Sink sink)
    : m_state(std::make_shared<State>())
{
    m_state->sink = std::move(sink);
}

void Responder::reply(const Result<Json>& result) const
{
    if (m_state->answered)
        return;
    // The flag is set before the sink runs, so a reply issued from inside the sink is ignored.
    m_state->answered = true;
    if (m_state->sink)
        m_state->sink(result);
}

void Responder::ok(Json result) const
{
    reply(Result<Json>(std::move(result)));
}

void Responder::fail(ErrorValue error) const
{
    reply(Result<Json>(std::move(error)));
}

ErrorValue bridgeError(std::string code, std::string message)
{
    return ErrorValue{"BridgeError", std::move(message), std::move(code)};
}

void BridgeRegistry::add(const std::string& method, Handler handler)
{
    // A second registration under the same name replaces the first.
    m_methods[method] = std::move(handler);
}

void BridgeRegistry::addSync(const std::string& method, SyncHandler handler)
{
    add(method, [handler = std::move(handler)](const Json& params, const Responder& respond) {
        respond.reply(handler(params));
    });
}

void BridgeRegistry::call(const std::string& method, const Json& params, const Responder& respond) const
{
    auto it = m_methods.find(method);
    if (it == m_methods.end()) {
        respond.fail(bridgeError("UNKNOWN_METHOD", "unknown method: " + method));
        return;
    }
    // Json exceptions derive from std::exception, so their clause must come first to be told
    // apart. If the handler had already answered before throwing, the fail below is ignored.
    try {
        it->second(params, respond);
    } catch (const Json::exception& e) {
        respond.fail(bridgeError("INVALID_PARAMS", e.what()));
    } catch (const std::exception& e) {
        respond.fail(bridgeError("INTERNAL", e.what()));
    }
}

int BridgeRegistry::addEventSink(EventSink sink)
{
    const int id = m_nextSink++;
    m_sinks.emplace(id, std::move(sink));
    return id;
}

void BridgeRegistry::removeEventSink(int id)
{
    m_sinks.erase(id);
}

void BridgeRegistry::emitEvent(const std::string& event, const Json& data) const
{
    // Copy: a sink may remove itself (a client closing) while events are delivered.
    const auto sinks = m_sinks;
    for (const auto& [id, sink] : sinks)
        sink(event, data);
}

} // namespace orvalis
