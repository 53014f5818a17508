#pragma once
// A loopback HTTP/1.1 server that plays a model provider or gateway inside the test process.
//
// Usage:
//   orvalis::test::FakeProvider provider;                 // listens on 127.0.0.1, any free port
//   provider.enqueue(FakeResponse::sse({"data: {...}\n\n", "data: [DONE]\n\n"}).delay(20));
//   client.updateChatConfig({{"endpoint", provider.url("/chat/completions")}});
//   ... start the request, then waitUntil(...) on the client's callbacks ...
//   EXPECT_EQ(provider.requests().at(0).header("authorization"), "Bearer sk-...");
//
// Responses are handed out in the order requests arrive; when the queue is empty the fallback
// answers (by default a 599 naming the unscripted request). Each response can split its body
// into pieces with real pauses between them, never send its head (time-out tests), stay open
// until the test pushes more (`holdOpen` + push()/end()), or drop the connection mid-body.
// Every request is recorded whole: method, path, headers, body.
#include "core/Json.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace orvalis::test {

struct FakeResponse {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers; // e.g. {"Content-Type", "text/event-stream"}
    QList<QByteArray> chunks;                     // the body, written piece by piece
    int chunkDelayMs = 0;  // real pause before each piece after the first
    bool sendHead = true;  // false: read the request and never answer it
    bool chunked = true;   // Transfer-Encoding: chunked; false sends Content-Length
    bool holdOpen = false; // after the pieces keep the body open until push()/end()
    bool dropMidBody = false; // after the pieces close the connection without ending the body

    static FakeResponse json(const Json& body, int status = 200);
    static FakeResponse sse(QList<QByteArray> chunks, const QByteArray& contentType = "text/event-stream");
    static FakeResponse raw(int status, const QByteArray& contentType, QList<QByteArray> chunks);
    static FakeResponse silent(); // never answers

    FakeResponse& delay(int ms)
    {
        chunkDelayMs = ms;
        return *this;
    }
    FakeResponse& held()
    {
        holdOpen = true;
        return *this;
    }
};

struct RecordedRequest {
    QByteArray method;
    QByteArray path;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    bool hasHeader(const QByteArray& name) const; // case-insensitive
    QByteArray header(const QByteArray& name) const;
    Json json() const; // the body as JSON; null when it does not parse
};

class FakeProvider : public QObject {
    Q_OBJECT
public:
    FakeProvider();
    ~FakeProvider() override;

    quint16 port() const;
    // "http://127.0.0.1:<port>" followed by the path.
    std::string url(const std::string& path = "") const;

    void enqueue(FakeResponse response);
    void setFallback(FakeResponse response);

    const std::vector<RecordedRequest>& requests() const { return m_requests; }
    // Spins the event loop until `count` requests have arrived.
    bool waitForRequests(std::size_t count, int timeoutMs = 5000) const;

    // Writes more body to the latest response that is being held open, or ends it.
    void push(const QByteArray& bytes);
    void end();

private:
    struct Connection {
        QPointer<QTcpSocket> socket;
        QByteArray input;
        bool answered = false;
        bool chunked = true;
    };

    void onNewConnection();
    void onReadable(const std::shared_ptr<Connection>& connection);
    void respond(const std::shared_ptr<Connection>& connection, FakeResponse response);
    void writePieces(const std::shared_ptr<Connection>& connection, std::shared_ptr<FakeResponse> response,
                     int index);
    static void writePiece(Connection& connection, const QByteArray& bytes);
    static void endBody(Connection& connection);

    QTcpServer* m_server;
    std::deque<FakeResponse> m_queue;
    std::optional<FakeResponse> m_fallback;
    std::vector<RecordedRequest> m_requests;
    std::shared_ptr<Connection> m_held;
    std::vector<std::shared_ptr<Connection>> m_connections;
};

} // namespace orvalis::test
