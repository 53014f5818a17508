#pragma once
// Headless mode: the interface over HTTP and the bridge over a WebSocket, on loopback.
#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QSet>

namespace orvalis {

class AssetTable;
class Bridge;

class ServeMode final : public QAbstractHttpServer {
    Q_OBJECT
public:
    static constexpr const char* kBridgePath = "/bridge";

    ServeMode(Bridge& bridge, AssetTable& assets, QObject* parent = nullptr);

    // Listens on the address; port 0 picks a free one. Returns the port, 0 on failure.
    quint16 start(const QHostAddress& address, quint16 port);
    QString address() const;

    // Host header values that name this server (DNS-rebinding defence).
    bool isAllowedHost(const QByteArray& host) const;
    // The Origin must be this server as the page reached it.
    bool isAllowedOrigin(const QByteArray& origin, const QByteArray& host) const;

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    void acceptWebSockets();

    Bridge& m_bridge;
    AssetTable& m_assets;
    QHostAddress m_address;
    quint16 m_port = 0;
    QSet<QByteArray> m_allowedHosts;
};

} // namespace orvalis
