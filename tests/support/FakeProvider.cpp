/*
 * Runs a loopback HTTP server that answers each incoming connection with a scripted response. Each
 * accepted socket gets a Connection record that gathers bytes until the head and the
 * Content-Length body are complete. The request is then recorded, and a response is taken from the
 * queue, from the fallback, or made up as a 599. respond writes the head, writePieces then sends
 * the body pieces one by one, with optional timer pauses between them. Afterwards the connection
 * is ended, dropped, or kept in m_held for push() and end().
 */
#include "support/FakeProvider.h"

#include "support/EventLoop.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace orvalis::test {

namespace {

// Unlisted codes, such as the 599 used for unscripted requests, get the generic phrase "Status".
QByteArray reasonFor(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
    }
}

} // namespace

FakeResponse FakeResponse::json(const Json& body, int status)
{
    // The serialised body is sent as a single piece.
    return raw(status, "application/json", {QByteArray::fromStdString(body.dump())});
}

FakeResponse FakeResponse::sse(QList<QByteArray> chunks, const QByteArray& contentType)
{
    return raw(200, contentType, std::move(chunks));
}

FakeResponse FakeResponse::raw(int status, const QByteArray& contentType, QList<QByteArray> chunks)
{
    FakeResponse response;
    response.status = status;
    // An empty content type adds no Content-Type header at all.
    if (!contentType.isEmpty())
        response.headers.append({"Content-Type", contentType});
    response.chunks = std::move(chunks);
    return response;
}

FakeResponse FakeResponse::silent()
{
    FakeResponse response;
    // respond returns at once when sendHead is false, so the client sees nothing until its own
    // timeout fires.
    response.sendHead = false;
    return response;
}

bool RecordedRequest::hasHeader(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QByteArray RecordedRequest::header(const QByteArray& name) const
{
    // The match ignores case, and the first matching header wins when a name repeats.
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

Json RecordedRequest::json() const
{
    // A body that does not parse yields a null Json through value_or.
    return parseJson(std::string_view(body.constData(), static_cast<std::size_t>(body.size()))).value_or(Json());
}

FakeProvider::FakeProvider()
    : m_server(new QTcpServer(this))
{
    // Port 0 lets the system pick a free port, which port() reports afterwards.
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, &FakeProvider::onNewConnection);
}

FakeProvider::~FakeProvider()
{
    for (auto& connection : m_connections) {
        // The QPointer is null for sockets already deleted after disconnecting.
        if (connection->socket)
            connection->socket->abort();
    }
}

quint16 FakeProvider::port() const
{
    return m_server->serverPort();
}

std::string FakeProvider::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(port()) + path;
}

void FakeProvider::enqueue(FakeResponse response)
{
    m_queue.push_back(std::move(response));
}

void FakeProvider::setFallback(FakeResponse response)
{
    m_fallback = std::move(response);
}

bool FakeProvider::waitForRequests(std::size_t count, int timeoutMs) const
{
    // The event loop is spun while waiting, so onReadable can record requests that arrive during
    // the wait.
    return waitUntil([&] { return m_requests.size() >= count; }, timeoutMs);
}

void FakeProvider::onNewConnection()
{
    // Drains every pending connection, since one signal can stand for several.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        // Reparenting ties each socket's lifetime to the provider.
        socket->setParent(this);
        m_connections.push_back(connection);
        // The lambda holds the shared Connection, which keeps it alive for later readyRead calls.
        connect(socket, &QTcpSocket::readyRead, this, [this, connection] { onReadable(connection); });
        // Deleting on disconnect nulls the QPointer, which is what the socket checks throughout
        // this file test for.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void FakeProvider::onReadable(const std::shared_ptr<Connection>& connection)
{
    if (!connection->socket)
        return;
    connection->input += connection->socket->readAll();
    // Bytes that arrive after the answer are still buffered but never parsed again, so each
    // connection serves a single request.
    if (connection->answered)
        return;
    const qsizetype headEnd = connection->input.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    // Lines are split on '\n' alone; the trimming below removes each trailing '\r'.
    const QList<QByteArray> lines = connection->input.left(headEnd).split('\n');
    RecordedRequest request;
    // For example, "POST /chat HTTP/1.1" gives method "POST" and path "/chat".
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // Lines with no colon, or a colon in the first position, are skipped.
        if (colon <= 0)
            continue;
        const QByteArray name = lines[i].left(colon).trimmed();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            contentLength = value.toLongLong();
    }
    const qsizetype bodyStart = headEnd + 4;
    // For example, with Content-Length 10 and six body bytes buffered, parsing waits for the next
    // readyRead.
    if (connection->input.size() - bodyStart < contentLength)
        return;
    request.body = connection->input.mid(bodyStart, contentLength);
    connection->answered = true;
    m_requests.push_back(std::move(request));

    FakeResponse response;
    if (!m_queue.empty()) {
        response = std::move(m_queue.front());
        m_queue.pop_front();
    } else if (m_fallback) {
        // The fallback is copied, so it answers every unscripted request, not just the first.
        response = *m_fallback;
    } else {
        response = FakeResponse::raw(599, "text/plain",
                                     {"no scripted response for " + m_requests.back().method + " " +
                                      m_requests.back().path});
    }
    respond(connection, std::move(response));
}

void FakeProvider::respond(const std::shared_ptr<Connection>& connection, FakeResponse response)
{
    if (!response.sendHead)
        return;
    // A held-open body has no known length, so it is always sent chunked.
    connection->chunked = response.chunked || response.holdOpen;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " " + reasonFor(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    // Every response closes its connection.
    head += "Connection: close\r\n";
    if (connection->chunked) {
        head += "Transfer-Encoding: chunked\r\n";
    } else {
        qsizetype length = 0;
        for (const auto& piece : response.chunks)
            length += piece.size();
        // The length is the sum of all pieces, e.g. pieces of 5 and 7 bytes give 12.
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    }
    head += "\r\n";
    connection->socket->write(head);
    connection->socket->flush();
    // The response goes into shared ownership so delayed timer callbacks can keep reading its
    // pieces.
    writePieces(connection, std::make_shared<FakeResponse>(std::move(response)), 0);
}

void FakeProvider::writePieces(const std::shared_ptr<Connection>& connection, std::shared_ptr<FakeResponse> response,
                               int index)
{
    if (!connection->socket)
        return;
    // Each step writes one piece and then schedules the next; with a 20 ms delay and three pieces
    // they go out at 0, 20 and 40 ms.
    if (index < response->chunks.size()) {
        auto write = [this, connection, response, index] {
            if (!connection->socket)
                return;
            writePiece(*connection, response->chunks[index]);
            writePieces(connection, response, index + 1);
        };
        if (index > 0 && response->chunkDelayMs > 0)
            QTimer::singleShot(response->chunkDelayMs, connection->socket, write);
        else
            write();
        return;
    }
    if (response->holdOpen) {
        // Only one held connection is kept; a later held response replaces the earlier one.
        m_held = connection;
    } else if (response->dropMidBody) {
        // Closing without the terminating chunk leaves the client with a truncated body.
        connection->socket->disconnectFromHost();
    } else {
        endBody(*connection);
    }
}

void FakeProvider::writePiece(Connection& connection, const QByteArray& bytes)
{
    if (!connection.socket || bytes.isEmpty())
        return;
    if (connection.chunked)
        connection.socket->write(QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n");
    else
        connection.socket->write(bytes);
    connection.socket->flush();
}

void FakeProvider::endBody(Connection& connection)
{
    if (!connection.socket)
        return;
    if (connection.chunked)
        connection.socket->write("0\r\n\r\n");
    connection.socket->disconnectFromHost();
}

void FakeProvider::push(const QByteArray& bytes)
{
    // Does nothing when no response is held open.
    if (m_held)
        writePiece(*m_held, bytes);
}

void FakeProvider::end()
{
    if (m_held) {
        endBody(*m_held);
        // Clearing m_held makes later push() and end() calls do nothing.
        m_held.reset();
    }
}

} // namespace orvalis::test
