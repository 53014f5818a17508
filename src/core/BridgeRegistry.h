#pragma once
// The table of operations the interface may call, and the events services push to it.
// Transport-free: the host's Bridge feeds it parsed requests and forwards events.
#include "core/Errors.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace orvalis {

// Answers one request exactly once; later calls are ignored, and a responder dropped without an
// answer replies with an error so the caller never waits forever.
class Responder {
public:
    using Sink = std::function<void(const Result<Json>&)>;
    explicit Responder(Sink sink);
    void ok(Json result = nullptr) const;
    void fail(ErrorValue error) const;
    void reply(const Result<Json>& result) const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

class BridgeRegistry {
public:
    using Handler = std::function<void(const Json& params, const Responder& respond)>;
    using SyncHandler = std::function<Result<Json>(const Json& params)>;
    using EventSink = std::function<void(const std::string& event, const Json& data)>;

    void add(const std::string& method, Handler handler);
    void addSync(const std::string& method, SyncHandler handler);
    bool has(const std::string& method) const { return m_methods.count(method) > 0; }

    // Unknown methods and handlers that throw on malformed params answer with a BridgeError.
    void call(const std::string& method, const Json& params, const Responder& respond) const;

    int addEventSink(EventSink sink);
    void removeEventSink(int id);
    void emitEvent(const std::string& event, const Json& data) const;

private:
    std::map<std::string, Handler> m_methods;
    std::map<int, EventSink> m_sinks;
    int m_nextSink = 1;
};

ErrorValue bridgeError(std::string code, std::string message);

} // namespace orvalis
