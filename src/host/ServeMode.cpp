#include "host/ServeMode.h"

#include "host/AssetTable.h"
#include "host/Bridge.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpSocket>
#include <QWebSocket>

namespace orvalis {

namespace {

using Status = QHttpServerResponder::StatusCode;

// Writes an empty plain-text body with only the status. Callers still return true, so the request
// counts as handled.
void refuse(QHttpServerResponder& responder, Status status)
{
    responder.write(QByteArray(), QByteArrayLiteral("text/plain"), status);
}

} // namespace

ServeMode::ServeMode(Bridge& bridge, AssetTable& assets, QObject* parent)
    : QAbstractHttpServer(parent)
    , m_bridge(bridge)
    , m_assets(assets)
{
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &ServeMode::acceptWebSockets);
}

quint16 ServeMode::start(const QHostAddress& address, quint16 port)
{
    // listen returns the bound port, so a requested port of 0 yields the one the system chose. A
    // result of 0 means listening failed, and then no other member is set.
    m_port = listen(address, port);
    if (m_port == 0)
        return 0;
    m_address = address;
    const QByteArray p = QByteArray::number(m_port);
    m_allowedHosts = {"127.0.0.1:" + p, "localhost:" + p, "[::1]:" + p};
    if (address != QHostAddress::LocalHost && address != QHostAddress::LocalHostIPv6) {
        const QByteArray host = address.protocol() == QAbstractSocket::IPv6Protocol
            ? "[" + address.toString().toLatin1() + "]"
            : address.toString().toLatin1();
        m_allowedHosts.insert(host + ":" + p);
    }
    return m_port;
}

QString ServeMode::address() const
{
    // IPv6 hosts need brackets in a URL. The port shown is the one listen bound, never the
    // requested 0.
    const QString host = m_address.protocol() == QAbstractSocket::IPv6Protocol
        ? QStringLiteral("[%1]").arg(m_address.toString())
        : m_address.toString();
    return QStringLiteral("http://%1:%2").arg(host).arg(m_port);
}

bool ServeMode::isAllowedHost(const QByteArray& host) const
{
    return m_allowedHosts.contains(host.trimmed().toLower());
}

bool ServeMode::isAllowedOrigin(const QByteArray& origin, const QByteArray& host) const
{
    return isAllowedHost(host) && origin == "http://" + host.trimmed().toLower();
}

bool ServeMode::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    auto responder = makeResponder(request, socket);
    const QByteArray host = request.value("host");
    // The Host check comes before everything else, the bridge path included. A request naming any
    // other host gets 421 whatever it asks for.
    if (!isAllowedHost(host)) {
        refuse(responder, Status::MisdirectedRequest);
        return true;
    }

    const QString path = request.url().path();
    if (path == QLatin1String(kBridgePath)) {
        // A plain request on the bridge path, or an upgrade from another origin, gets 403.
        const bool upgrade = request.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0;
        if (!upgrade || !isAllowedOrigin(request.value("origin"), host)) {
            refuse(responder, Status::Forbidden);
            return true;
        }
        // Writing nothing lets the server hand the socket over to the WebSocket handshake.
        return true;
    }

    // Only GET and HEAD reach the assets. HEAD gets the same headers, Content-Length included, but
    // no body.
    if (request.method() != QHttpServerRequest::Method::Get && request.method() != QHttpServerRequest::Method::Head) {
        refuse(responder, Status::MethodNotAllowed);
        return true;
    }
    const auto asset = m_assets.lookup(path);
    if (!asset) {
        refuse(responder, Status::NotFound);
        return true;
    }
    // The Host header, already checked, decides which WebSocket address the policy names.
    const QByteArray connectSource = "ws://" + host.trimmed().toLower();
    // HTML gets no-store and other assets get no-cache. The length is known up front because the
    // whole body is written in one piece.
    QHttpServerResponder::HeaderList headers{
        {"Content-Type", asset->contentType},
        {"Content-Security-Policy", contentSecurityPolicy(connectSource)},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
        {"Cache-Control", asset->contentType.startsWith("text/html") ? "no-store" : "no-cache"},
        {"Content-Length", QByteArray::number(asset->body.size())},
    };
    responder.writeStatusLine(Status::Ok);
    responder.writeHeaders(std::move(headers));
    if (request.method() == QHttpServerRequest::Method::Get)
        responder.writeBody(asset->body);
    return true;
}

// Every path in handleRequest returns true, so this only answers requests the server routes here
// on its own.
void ServeMode::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    auto responder = makeResponder(request, socket);
    refuse(responder, Status::NotFound);
}

void ServeMode::acceptWebSockets()
{
    while (hasPendingWebSocketConnections()) {
        // release() takes the socket from the server. It is then parented to this object and
        // deleted after it disconnects.
        QWebSocket* socket = nextPendingWebSocketConnection().release();
        if (!socket)
            continue;
        socket->setParent(this);
        // Messages and frames larger than Bridge::kMaxMessageBytes are refused by the socket
        // before the bridge sees them.
        socket->setMaxAllowedIncomingMessageSize(Bridge::kMaxMessageBytes);
        socket->setMaxAllowedIncomingFrameSize(Bridge::kMaxMessageBytes);
        // The bridge gets two callbacks bound to this socket: one sends text, the other closes it
        // with the policy-violation code. The returned client id routes incoming messages and the
        // final disconnect.
        const int client = m_bridge.connectClient(
            [socket](const QByteArray& text) { socket->sendTextMessage(QString::fromUtf8(text)); },
            [socket] { socket->close(QWebSocketProtocol::CloseCodePolicyViolated); });
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, client](const QString& text) { m_bridge.receive(client, text.toUtf8()); });
        // Binary messages pass through as raw bytes and text is re-encoded to UTF-8, so the bridge
        // receives bytes either way.
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [this, client](const QByteArray& bytes) { m_bridge.receive(client, bytes); });
        connect(socket, &QWebSocket::disconnected, this, [this, client, socket] {
            // The bridge forgets the client before the socket goes. deleteLater lets the
            // disconnected signal finish first.
            m_bridge.disconnectClient(client);
            socket->deleteLater();
        });
    }
}

} // namespace orvalis
