#pragma once
// A deliberately low-level WebSocket client: it lets a test choose every handshake header
// (Host, Origin) and send arbitrary frames, which a well-behaved client library refuses to do.
#include <QByteArray>
#include <QTcpSocket>
#include <optional>

namespace orvalis::test {

class RawWebSocket {
public:
    // Performs the upgrade request; returns the HTTP status (101 when accepted, 0 on no answer).
    int handshake(quint16 port, const QByteArray& host, const QByteArray& origin);
    void sendText(const QByteArray& payload);
    // The next text frame's payload; nullopt when the server closed the connection or the
    // time-out passed.
    std::optional<QByteArray> readText(int timeoutMs = 3000);
    // True when the server closed the connection (close frame or TCP end) within the time-out.
    bool waitClosed(int timeoutMs = 3000);

private:
    std::optional<std::pair<int, QByteArray>> readFrame(int timeoutMs);

    QTcpSocket m_socket;
    QByteArray m_buffer;
    bool m_closed = false;
};

// One HTTP/1.1 GET with the given Host header; the status and the raw response.
std::pair<int, QByteArray> rawGet(quint16 port, const QByteArray& path, const QByteArray& host);

} // namespace orvalis::test
