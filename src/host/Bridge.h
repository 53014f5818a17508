#pragma once
// The transport-independent end of the bridge: checks each message's run key and shape, calls
// the registry, routes replies back to the client that asked and events to every client that
// has proven it holds the key.
#include "core/BridgeRegistry.h"

#include <QByteArray>
#include <QByteArrayView>
#include <functional>
#include <map>
#include <optional>

namespace orvalis {

struct BridgeRequest {
    Json id;
    std::string method;
    Json params;
};

// Parses and checks one incoming message; nullopt for anything that must get no service:
// not JSON, too large or too deep, missing/repeated/wrong key, no numeric id, no method.
std::optional<BridgeRequest> parseBridgeRequest(QByteArrayView text, const QByteArray& runKey);

class Bridge {
public:
    static constexpr qsizetype kMaxMessageBytes = 1 << 20;
    static constexpr int kMaxDepth = 64;

    using Send = std::function<void(const QByteArray& text)>;
    using Close = std::function<void()>;

    Bridge(BridgeRegistry& registry, QByteArray runKey);
    ~Bridge();

    int connectClient(Send send, Close close);
    void disconnectClient(int client);
    void receive(int client, QByteArrayView text);
    std::size_t clientCount() const { return m_clients.size(); }

private:
    struct Client {
        Send send;
        Close close;
        bool authenticated = false;
    };

    BridgeRegistry& m_registry;
    QByteArray m_runKey;
    std::map<int, Client> m_clients;
    int m_nextClient = 1;
    int m_eventSink = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace orvalis
